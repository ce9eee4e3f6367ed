/*
 * Tests check how clsRegistry stores a window's position and size in twips and how it restores
 * them. The stored values live under keys made from the window's object name plus Top, Left, Width
 * or Height. The Geometry fixture deletes the program settings file before each test so no stored
 * value carries over. It builds sizable QWidget or fixed-size QDialog windows at a designed
 * geometry, and converts pixels to twips at each window's logical DPI. The tests cover the
 * pixel-twip conversion, a store and restore round trip, the rules applied to stored values on
 * restore, fixed-size windows, and minimized, maximized or full-screen windows.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QFile>
#include <QWidget>

#include "clsregistry.h"
#include "programsettings.h"
#include "twips.h"

using namespace services;
using namespace testsupport;

namespace {

// Windows as the program builds them, before they are shown.
class Geometry : public ::testing::Test {
protected:
    void SetUp() override { QFile::remove(ProgramSettingsFile()); }

    // Builds a sizable window designed at w by h and placed at (40,60). RestoreRules and
    // NothingStoredKeepsTheDesignedGeometry measure their expectations against these defaults.
    static std::unique_ptr<QWidget> SizableWindow(const char* name, int w = 400, int h = 300) {
        auto window = std::make_unique<QWidget>();
        window->setObjectName(QString::fromUtf8(name));
        window->resize(w, h);
        window->move(40, 60);
        return window;
    }
    // A QDialog with setFixedSize plays a fixed-border window. Such a window's size must be
    // neither stored nor restored.
    static std::unique_ptr<QWidget> FixedWindow(const char* name) {
        auto window = std::make_unique<QDialog>();
        window->setObjectName(QString::fromUtf8(name));
        window->setFixedSize(300, 200);
        window->move(40, 60);
        return window;
    }
    // Expected twips are computed at the window's own DPI, so the tests hold on screens that are
    // not 96 DPI.
    static qint32 Twips(int px, const QWidget* w) { return PixelsToTwips(px, LogicalDpi(w)); }
    // Returns true when the named value exists under the program's current-user key, whatever its
    // content.
    bool Has(const QString& name) const {
        QString v;
        return reg.GetApplicationKey(clsRegistry::RootKey::CurrentUser, clsRegistry::kProgramSubkey,
                                     name, v);
    }
    clsRegistry reg;
};

}  // namespace

TEST(Twips, ConvertAtTheScreenDpi) {
    // One inch is 1440 twips, so at 96 DPI a pixel is 1440 / 96 = 15 twips. Negative values
    // convert the same way.
    EXPECT_EQ(PixelsToTwips(100, 96), 1500);
    EXPECT_EQ(PixelsToTwips(-10, 96), -150);
    EXPECT_EQ(TwipsToPixels(1500, 96), 100);
    // Partial pixels are dropped: 1507 twips at 96 DPI is about 100.47 pixels and gives 100.
    EXPECT_EQ(TwipsToPixels(1507, 96), 100);
    // 1440 twips is one inch, so the result equals the DPI in pixels: 120 at 120 DPI.
    EXPECT_EQ(TwipsToPixels(1440, 120), 120);
    // At 144 DPI one pixel is 1440 / 144 = 10 twips.
    EXPECT_EQ(PixelsToTwips(1, 144), 10);
}

TEST_F(Geometry, StoreThenRestoreASizableWindow) {
    auto window = SizableWindow("frmTempoProbe");
    window->move(120, 80);
    window->resize(500, 350);
    window->show();
    reg.StoreRegFormDimentions(window.get());
    // Top and Left are compared with the outer frame position. Width and Height are compared with
    // the client size set by resize.
    const QRect frame = window->frameGeometry();
    EXPECT_EQ(reg.GetFormPositionTop(QStringLiteral("frmTempoProbe"), -1),
              Twips(frame.y(), window.get()));
    EXPECT_EQ(reg.GetFormPositionLeft(QStringLiteral("frmTempoProbe"), -1),
              Twips(frame.x(), window.get()));
    EXPECT_EQ(reg.GetFormPositionWidth(QStringLiteral("frmTempoProbe"), -1),
              Twips(500, window.get()));
    EXPECT_EQ(reg.GetFormPositionHeight(QStringLiteral("frmTempoProbe"), -1),
              Twips(350, window.get()));

    // Restored before it is shown, the window comes back exactly, frame included.
    auto again = SizableWindow("frmTempoProbe");  // designed at 400x300
    // The window is restored before it is shown. The test expects the frame to land exactly where
    // it was stored, and the stored size to replace the designed 400x300.
    reg.RecalRegFormDimentions(again.get());
    again->show();
    EXPECT_EQ(again->frameGeometry(), frame);
    EXPECT_EQ(again->size(), QSize(500, 350));

    // Stored again and restored again: nothing creeps.
    reg.StoreRegFormDimentions(again.get());
    auto third = SizableWindow("frmTempoProbe");
    reg.RecalRegFormDimentions(third.get());
    third->show();
    EXPECT_EQ(third->frameGeometry(), frame);
}

TEST_F(Geometry, RestoreRules) {
    struct Case {
        const char* top;
        const char* left;
        const char* width;  // nullptr: not stored
        const char* height;
        QPoint wantPos;
        QSize wantSize;
    };
    // Designed size 400x300 at (40,60); 15 twips a pixel at 96 DPI, scaled below for other DPIs.
    const Case cases[] = {
        {"1500", "3000", "7500", "6000", {200, 100}, {500, 400}},  // larger sizes applied
        {"-1500", "-30", nullptr, nullptr, {0, 0}, {400, 300}},  // off-screen sides come back to 0
        {"abc", "1500", "3000", "3000", {100, 0}, {400, 300}},   // not a number: 0; smaller sizes
                                                                 // ignored
        {"1500", "1500", "0", "xyz", {100, 100}, {400, 300}},    // width/height read as 0: designed
                                                                 // size
        {"1500", "1500", "9000", "1500", {100, 100}, {600, 300}},  // only the larger side grows
    };
    // Stored numbers are divided by DPI/96, so that read back at the window's DPI they equal the
    // pixel figures in the table. At 96 DPI, 1500 twips is 100 pixels.
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(i++);
        auto window = SizableWindow("frmRules");
        const double scale = LogicalDpi(window.get()) / 96.0;
        auto scaled = [&](const char* t) {
            bool ok = false;
            const int v = QString::fromUtf8(t).toInt(&ok);
            // Texts that are not numbers, such as abc or xyz, are saved as they are, to test how
            // restore reads them.
            return ok ? QString::number(qRound(v / scale)) : QString::fromUtf8(t);
        };
        // The file is removed for each case, so a Width or Height saved by an earlier case cannot
        // leak into a case that saves none.
        QFile::remove(ProgramSettingsFile());
        reg.SaveUserSetting(QStringLiteral("frmRulesTop"), scaled(c.top));
        reg.SaveUserSetting(QStringLiteral("frmRulesLeft"), scaled(c.left));
        if (c.width) reg.SaveUserSetting(QStringLiteral("frmRulesWidth"), scaled(c.width));
        if (c.height) reg.SaveUserSetting(QStringLiteral("frmRulesHeight"), scaled(c.height));
        // Per the table, a negative top or left becomes 0 and unreadable text reads as 0. A stored
        // dimension is applied only when it is larger than the designed one. So 9000 twips (600
        // pixels) widens the window, while a height of 1500 twips (100 pixels) leaves it at 300.
        reg.RecalRegFormDimentions(window.get());
        EXPECT_EQ(window->pos(), c.wantPos);
        EXPECT_EQ(window->size(), c.wantSize);
    }
}

// With no stored keys, restoring keeps the designed position (40,60) and size 400x300.
TEST_F(Geometry, NothingStoredKeepsTheDesignedGeometry) {
    auto window = SizableWindow("frmFresh");
    reg.RecalRegFormDimentions(window.get());
    EXPECT_EQ(window->pos(), QPoint(40, 60));
    EXPECT_EQ(window->size(), QSize(400, 300));
}

TEST_F(Geometry, FixedBorderStoresAndRestoresOnlyThePosition) {
    auto window = FixedWindow("frmConfigAutoBPM");
    window->show();
    reg.StoreRegFormDimentions(window.get());
    EXPECT_TRUE(Has(QStringLiteral("frmConfigAutoBPMTop")));
    EXPECT_TRUE(Has(QStringLiteral("frmConfigAutoBPMLeft")));
    EXPECT_FALSE(Has(QStringLiteral("frmConfigAutoBPMWidth")));
    EXPECT_FALSE(Has(QStringLiteral("frmConfigAutoBPMHeight")));

    // Even with huge stored Width and Height values, the fixed dialog keeps its 300x200 size.
    reg.SaveFormPositionWidth(QStringLiteral("frmConfigAutoBPM"), 99999);
    reg.SaveFormPositionHeight(QStringLiteral("frmConfigAutoBPM"), 99999);
    auto again = FixedWindow("frmConfigAutoBPM");
    reg.RecalRegFormDimentions(again.get());
    EXPECT_EQ(again->size(), QSize(300, 200));

    auto hinted = SizableWindow("frmHinted");
    // The fixed-size dialog hint alone marks a window as fixed-border. So no Width is stored even
    // for a plain sizable QWidget carrying that hint.
    hinted->setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    reg.StoreRegFormDimentions(hinted.get());
    EXPECT_FALSE(Has(QStringLiteral("frmHintedWidth")));
}

// For a minimized, maximized or full-screen window, the earlier stored values are left in place,
// except that a negative top or left is written as 0. Width and height keep their earlier 6000 and
// 4500.
TEST_F(Geometry, MinimizedOrMaximizedStoresOnlyZeroForNegativeSides) {
    struct Case {
        Qt::WindowState state;
        QPoint pos;
        bool topZero;
        bool leftZero;
    } const cases[] = {
        {Qt::WindowMinimized, {-50, -30}, true, true},
        {Qt::WindowMaximized, {-8, 20}, false, true},
        {Qt::WindowMaximized, {20, -8}, true, false},
        {Qt::WindowMinimized, {20, 30}, false, false},
        {Qt::WindowFullScreen, {-1, -1}, true, true},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(i++);
        // Known values are saved before each case, so the checks can tell which ones
        // StoreRegFormDimentions overwrote.
        reg.SaveFormPositionTop(QStringLiteral("frmTempoProbe"), 111);
        reg.SaveFormPositionLeft(QStringLiteral("frmTempoProbe"), 222);
        reg.SaveFormPositionWidth(QStringLiteral("frmTempoProbe"), 6000);
        reg.SaveFormPositionHeight(QStringLiteral("frmTempoProbe"), 4500);
        auto window = SizableWindow("frmTempoProbe", 800, 600);
        window->move(c.pos);
        window->setWindowState(c.state);
        // The window is never shown, so pos() still reports the moved position under every state.
        // The assertion guards that precondition.
        ASSERT_EQ(window->pos(), c.pos);
        reg.StoreRegFormDimentions(window.get());
        EXPECT_EQ(reg.GetFormPositionTop(QStringLiteral("frmTempoProbe"), -1), c.topZero ? 0 : 111);
        EXPECT_EQ(reg.GetFormPositionLeft(QStringLiteral("frmTempoProbe"), -1),
                  c.leftZero ? 0 : 222);
        EXPECT_EQ(reg.GetFormPositionWidth(QStringLiteral("frmTempoProbe"), -1), 6000);
        EXPECT_EQ(reg.GetFormPositionHeight(QStringLiteral("frmTempoProbe"), -1), 4500);
    }
}
