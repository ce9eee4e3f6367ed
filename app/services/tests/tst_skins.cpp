// Skins: applying one by id to a window and its skin labels, ids that name no skin, and what
// each skin looks like (a render of every skin to the build folder's renders/).

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QTest>
#include <QVBoxLayout>

#include "samplewindow.h"
#include "seamrecorders.h"
#include "skins.h"

using namespace services;

namespace {

// A brush's colour; for a gradient (a skin's window background) its first colour.
QColor BrushColor(const QBrush& brush) {
    // For a gradient this is the colour of stop 0. With no stops, value(0) gives an empty stop and
    // so an invalid colour.
    if (const QGradient* gradient = brush.gradient()) return gradient->stops().value(0).second;
    return brush.color();
}

// Each channel is turned from 0–255 into a linear value, then weighted and summed, so white gives
// 1.0 and black 0.0.
double Luminance(const QColor& c) {
    const auto channel = [](double v) {
        v /= 255.0;
        // Small values are scaled straight: channel 10 is 0.0392, below 0.03928, so it becomes
        // 0.0392/12.92 ≈ 0.0030.
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// The ratio runs from 1 for equal colours to 21 for white on black (1.05/0.05). The order of the
// two arguments does not matter.
double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// Records the window's cursor whenever its palette or style changes (ApplySkin restyles
// synchronously).
class CursorWatch : public QObject {
public:
    // Watches only this window, so events from its children are not recorded.
    explicit CursorWatch(QWidget* w) : m_window(w) { w->installEventFilter(this); }
    // The cursor shapes, in the order the style and palette changes arrived.
    QList<Qt::CursorShape> seen;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (object == m_window &&
            (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange))
            seen << m_window->cursor().shape();
        // Returning false lets every event still reach the widget.
        return false;
    }

private:
    QWidget* m_window;
};

}  // namespace

class TestSkins : public QObject {
    Q_OBJECT

private slots:
    void namesFollowTheSkinMenu();
    void applyInRange_data();
    void applyInRange();
    void idsOutsideTheRangeChangeNothing_data();
    void idsOutsideTheRangeChangeNothing();
    void aLaterSkinReplacesTheEarlierOne_data();
    void aLaterSkinReplacesTheEarlierOne();
    void cursorIsTheHourglassOnlyWhileApplying();
    void skinLabelsTakeTheSkinsLabelStyle();
    void everySkinIsReadable_data();
    void everySkinIsReadable();
    void skinsAreDistinct();
    void renderEverySkin();
};

void TestSkins::namesFollowTheSkinMenu() {
    const QStringList expected = {
        "B-Studio", "Chizh", "Galaxy",     "Geek-Superhero", "Green",    "Max",     "Media",
        "Metallic", "Paper", "Top Secret", "Web II",         "Win Aqua", "Zhelezo",
    };
    // Ids 101 to 113 give the thirteen names in order. The ids just outside, 100 and 114, give
    // empty names.
    for (qint16 id = 101; id <= 113; ++id) QCOMPARE(SkinName(id), expected[id - 101]);
    QCOMPARE(SkinName(100), QString());
    QCOMPARE(SkinName(114), QString());
}

void TestSkins::applyInRange_data() {
    QTest::addColumn<int>("id");
    for (int id = 101; id <= 113; ++id) QTest::addRow("%d", id) << id;
}

void TestSkins::applyInRange() {
    QFETCH(int, id);
    QWidget window;
    // A child widget, to check that the skin's palette reaches children as well.
    auto* child = new QLineEdit(&window);
    ApplySkin(&window, qint16(id));

    const QString sheet = SkinStyleSheet(qint16(id));
    // A real skin sheet is long, so the 1000-character floor catches an empty or stub sheet.
    QVERIFY(sheet.size() > 1000);
    QCOMPARE(window.styleSheet(), sheet);
    QCOMPARE(window.property("skinId").toInt(), id);
    // The colours the skin records reach what the base style draws itself.
    const SkinColors colors = SkinPalette(qint16(id));
    QVERIFY(colors.window.isValid() && colors.text.isValid() && colors.accent.isValid() &&
            colors.meter.isValid() && colors.meterBackground.isValid());
    QCOMPARE(window.palette().color(QPalette::Window), colors.window);
    QCOMPARE(child->palette().color(QPalette::Highlight),
             window.palette().color(QPalette::Highlight));
    // The hourglass is gone again, and no skin file was left in the program folder.
    QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
    // ApplySkin leaves no CurrentSkin.skn beside the program.
    QVERIFY(!QFileInfo::exists(QCoreApplication::applicationDirPath() +
                               QStringLiteral("/CurrentSkin.skn")));
}

void TestSkins::idsOutsideTheRangeChangeNothing_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("before");  // 0: the window had no skin
    // Zero, the ids on either side of 101–113, -1 and the qint16 limits. Each is tried on a plain
    // window and on one already in skin 105.
    for (int id : {0, 100, 114, -1, -32768, 32767}) {
        QTest::addRow("%d on a plain window", id) << id << 0;
        QTest::addRow("%d on a skinned window", id) << id << 105;
    }
}

void TestSkins::idsOutsideTheRangeChangeNothing() {
    QFETCH(int, id);
    QFETCH(int, before);
    testsupport::MessageRecorder messages;
    QWidget window;
    // A cursor of its own, to show that an ignored id does not touch it.
    window.setCursor(Qt::PointingHandCursor);
    if (before) ApplySkin(&window, qint16(before));
    const QString sheet = window.styleSheet();
    const QPalette palette = window.palette();

    ApplySkin(&window, qint16(id));
    // A null window must also be ignored, even with a valid id.
    ApplySkin(nullptr, 101);

    QCOMPARE(window.styleSheet(), sheet);
    QCOMPARE(window.palette(), palette);
    // A window never skinned has no skinId property, which reads as 0.
    QCOMPARE(window.property("skinId").toInt(), before);
    QCOMPARE(window.cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(messages.shown.size(), 0);
    QCOMPARE(SkinStyleSheet(qint16(id)), QString());
    // An unknown id gives SkinColors whose window colour is invalid.
    QVERIFY(!SkinPalette(qint16(id)).window.isValid());
    QVERIFY(!QFileInfo::exists(QCoreApplication::applicationDirPath() +
                               QStringLiteral("/CurrentSkin.skn")));
}

void TestSkins::aLaterSkinReplacesTheEarlierOne_data() {
    QTest::addColumn<int>("kind");
    QTest::addRow("plain widget") << 0;
    QTest::addRow("dialog") << 1;
    QTest::addRow("main window") << 2;
}

void TestSkins::aLaterSkinReplacesTheEarlierOne() {
    QFETCH(int, kind);
    std::unique_ptr<QWidget> window;
    if (kind == 0) window = std::make_unique<QWidget>();
    if (kind == 1) window = std::make_unique<QDialog>();
    if (kind == 2) window = std::make_unique<QMainWindow>();
    auto* label = new QLabel(QStringLiteral("text"), window.get());
    // Shown, so the restyles below happen on a visible window.
    window->show();
    // The ids are in mixed order and include a lower one after a higher one, so each skin must
    // replace everything the one before set.
    for (qint16 id : {qint16(106), qint16(105), qint16(101), qint16(109)}) {
        ApplySkin(window.get(), id);
        // Lets posted style and palette events arrive before the checks.
        QCoreApplication::processEvents();
        QCOMPARE(window->styleSheet(), SkinStyleSheet(id));
        // BrushColor is used because a skin may paint the window with a gradient.
        QCOMPARE(BrushColor(window->palette().window()), SkinPalette(id).window);
        QCOMPARE(label->palette().color(QPalette::WindowText), SkinPalette(id).text);
    }
}

void TestSkins::cursorIsTheHourglassOnlyWhileApplying() {
    QWidget window;
    CursorWatch watch(&window);
    ApplySkin(&window, 101);
    QVERIFY(!watch.seen.isEmpty());
    // There was at least one change, and every style or palette change during ApplySkin happened
    // while the wait cursor was set.
    for (Qt::CursorShape shape : watch.seen) QCOMPARE(shape, Qt::WaitCursor);
    QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);

    // A window with a cursor of its own gets that cursor back.
    window.setCursor(Qt::CrossCursor);
    watch.seen.clear();
    ApplySkin(&window, 102);
    QVERIFY(!watch.seen.isEmpty());
    for (Qt::CursorShape shape : watch.seen) QCOMPARE(shape, Qt::WaitCursor);
    // The cross cursor set before the second skin is restored afterwards.
    QCOMPARE(window.cursor().shape(), Qt::CrossCursor);
}

void TestSkins::skinLabelsTakeTheSkinsLabelStyle() {
    // Geek-Superhero: plain labels are white, headings yellow, readouts black on yellow.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* plain = new QLabel(QStringLiteral("plain"));
    auto* caption = new SkinLabel(QStringLiteral("caption"));
    auto* heading = new SkinLabel(QStringLiteral("heading"));
    heading->setSkinRole(QStringLiteral("heading"));
    auto* readout = new SkinLabel(QStringLiteral("000.00 BPM"));
    readout->setSkinRole(QStringLiteral("readout"));
    for (QWidget* w : {static_cast<QWidget*>(plain), static_cast<QWidget*>(caption),
                       static_cast<QWidget*>(heading), static_cast<QWidget*>(readout)})
        layout->addWidget(w);
    ApplySkin(&window, 104);
    window.ensurePolished();
    // Polishes the window and each child so the sheet's colours reach their palettes before they
    // are read.
    for (QWidget* w : window.findChildren<QWidget*>()) w->ensurePolished();

    // Reads the colour of each widget's own foreground role, which is the one used to draw its
    // text.
    const auto fg = [](QWidget* w) { return w->palette().color(w->foregroundRole()); };
    QCOMPARE(fg(plain), QColor(0xff, 0xff, 0xff));
    QCOMPARE(fg(caption), QColor(0xff, 0xff, 0xff));
    QCOMPARE(fg(heading), QColor(0xff, 0xd4, 0x00));
    QCOMPARE(fg(readout), QColor(0x0a, 0x0a, 0x0a));
    // SkinLabel lives in namespace services, which is why sheets select it as services--SkinLabel,
    // as in the readout rule checked in everySkinIsReadable.
    QCOMPARE(caption->metaObject()->className(), "services::SkinLabel");

    // A role set after the skin was applied restyles the label at once.
    caption->setSkinRole(QStringLiteral("heading"));
    QCOMPARE(fg(caption), QColor(0xff, 0xd4, 0x00));
    caption->setText(QStringLiteral("changed"));
    // setText still works after the restyle.
    QCOMPARE(caption->text(), QStringLiteral("changed"));
}

void TestSkins::everySkinIsReadable_data() {
    // Reuses the same rows, ids 101 to 113.
    applyInRange_data();
}

void TestSkins::everySkinIsReadable() {
    QFETCH(int, id);
    const QString sheet = SkinStyleSheet(qint16(id));
    QWidget probe;
    ApplySkin(&probe, qint16(id));
    const QPalette p = probe.palette();
    // Pairs of foreground and background roles. Each pair must reach a contrast of at least 4.5.
    const struct {
        QPalette::ColorRole fg, bg;
    } pairs[] = {
        {QPalette::WindowText, QPalette::Window},
        {QPalette::Text, QPalette::Base},
        {QPalette::Text, QPalette::AlternateBase},
        {QPalette::ButtonText, QPalette::Button},
        {QPalette::HighlightedText, QPalette::Highlight},
        {QPalette::ToolTipText, QPalette::ToolTipBase},
    };
    for (const auto& pair : pairs) {
        const double ratio = Contrast(p.color(pair.fg), p.color(pair.bg));
        // The failure names the skin, both colours and the ratio to two decimals, for example
        // 3.20.
        if (ratio < 4.5)
            QFAIL(qPrintable(
                QStringLiteral("%1: %2 on %3 has contrast %4")
                    .arg(SkinName(qint16(id)), p.color(pair.fg).name(), p.color(pair.bg).name())
                    .arg(ratio, 0, 'f', 2)));
    }
    // Every kind of control and state the windows show has a rule of its own.
    for (const char* selector :
         {"QPushButton:hover", "QPushButton:pressed", "QPushButton:disabled", "QPushButton:focus",
          "QLineEdit:focus", "QSlider::handle:horizontal", "QHeaderView::section",
          "QTreeView::item:selected", "QMenuBar::item:selected", "QMenu::item:selected",
          "QStatusBar", "QProgressBar::chunk", "QCheckBox:focus", "QToolTip",
          "services--SkinLabel[skinRole=\"readout\"]", "QScrollBar::handle"})
        QVERIFY2(sheet.contains(QLatin1String(selector)), selector);
}

void TestSkins::skinsAreDistinct() {
    QSet<QString> sheets, windowAccent, windowColors;
    // Collects each skin's sheet, its window colour plus accent, and its window colour alone.
    for (qint16 id = 101; id <= 113; ++id) {
        const SkinColors c = SkinPalette(id);
        sheets << SkinStyleSheet(id);
        windowAccent << c.window.name() + c.accent.name();
        windowColors << c.window.name();
    }
    // Thirteen different sheets, thirteen window-and-accent pairs and thirteen window colours, so
    // no two skins share a background.
    QCOMPARE(sheets.size(), 13);
    QCOMPARE(windowAccent.size(), 13);
    QCOMPARE(windowColors.size(), 13);
}

void TestSkins::renderEverySkin() {
    for (qint16 id = 101; id <= 113; ++id) {
        testsupport::SampleWindow window;
        ApplySkin(&window, id);
        const QImage image = testsupport::RenderSample(window, id);
        QVERIFY(!image.isNull());
        // File names take the id and the name with spaces as dashes, for example
        // services-skin-110-Top-Secret.
        const QString name = QStringLiteral("services-skin-%1-%2")
                                 .arg(id)
                                 .arg(SkinName(id).replace(QLatin1Char(' '), QLatin1Char('-')));
        // The name is also the failure message, so a failed save says which skin it was.
        QVERIFY2(!testsupport::SavePng(image, name).isEmpty(), qPrintable(name));
    }
}

QTEST_MAIN(TestSkins)
#include "tst_skins.moc"
