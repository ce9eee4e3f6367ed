#include "skins.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QHash>
#include <QPalette>
#include <QRegularExpression>
#include <QStyle>
#include <QWidget>
#include <array>

// The skin resources live in this static library; their registration has to be pulled in by
// name, and Q_INIT_RESOURCE must be used outside any namespace.
static void InitSkinResources() {
    Q_INIT_RESOURCE(skins);
}

namespace services {

namespace {

constexpr std::array<const char*, kLastSkinId - kFirstSkinId + 1> kSkinNames = {
    "B-Studio", "Chizh", "Galaxy",     "Geek-Superhero", "Green",    "Max",     "Media",
    "Metallic", "Paper", "Top Secret", "Web II",         "Win Aqua", "Zhelezo",
};

bool IsSkinId(qint16 skinId) {
    return skinId >= kFirstSkinId && skinId <= kLastSkinId;
}

// The colour line every skin file carries near its top:
//   /* @colors window=#rrggbb text=#rrggbb ... */
// Names not listed here are ignored, a missing name reads as an invalid colour.
QHash<QString, QColor> SkinColorLine(const QString& sheet) {
    QHash<QString, QColor> colors;
    const QRegularExpression line(QStringLiteral("@colors([^*]*)\\*/"));
    const QRegularExpressionMatch match = line.match(sheet);
    if (!match.hasMatch()) return colors;
    const QRegularExpression pair(QStringLiteral("([A-Za-z]+)=(#[0-9A-Fa-f]{6})"));
    auto it = pair.globalMatch(match.captured(1));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        colors.insert(m.captured(1), QColor(m.captured(2)));
    }
    return colors;
}

// The palette behind the style sheet: what the base style still draws itself (check marks,
// arrows, focus frames) and widgets that paint on their own take these colours.
QPalette SkinBasePalette(const QHash<QString, QColor>& c, QPalette palette) {
    const auto set = [&](QPalette::ColorRole role, const char* name) {
        const QColor color = c.value(QString::fromLatin1(name));
        if (color.isValid()) palette.setColor(role, color);
    };
    set(QPalette::Window, "window");
    set(QPalette::WindowText, "text");
    set(QPalette::Base, "base");
    set(QPalette::AlternateBase, "alternateBase");
    set(QPalette::Text, "baseText");
    set(QPalette::Button, "button");
    set(QPalette::ButtonText, "buttonText");
    set(QPalette::Highlight, "highlight");
    set(QPalette::HighlightedText, "highlightedText");
    set(QPalette::ToolTipBase, "toolTip");
    set(QPalette::ToolTipText, "toolTipText");
    set(QPalette::PlaceholderText, "disabledText");
    const QColor disabled = c.value(QStringLiteral("disabledText"));
    if (disabled.isValid()) {
        palette.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
        palette.setColor(QPalette::Disabled, QPalette::Text, disabled);
        palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    }
    return palette;
}

}  // namespace

QString SkinName(qint16 skinId) {
    if (!IsSkinId(skinId)) return QString();
    return QString::fromLatin1(kSkinNames[skinId - kFirstSkinId]);
}

QString SkinStyleSheet(qint16 skinId) {
    if (!IsSkinId(skinId)) return QString();
    static const bool registered = (InitSkinResources(), true);
    Q_UNUSED(registered);
    QFile file(QStringLiteral(":/skin/%1").arg(skinId));
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(file.readAll());
}

SkinColors SkinPalette(qint16 skinId) {
    const QHash<QString, QColor> c = SkinColorLine(SkinStyleSheet(skinId));
    SkinColors colors;
    colors.window = c.value(QStringLiteral("window"));
    colors.text = c.value(QStringLiteral("text"));
    colors.accent = c.value(QStringLiteral("accent"));
    colors.meter = c.value(QStringLiteral("meter"));
    colors.meterBackground = c.value(QStringLiteral("meterBack"));
    return colors;
}

void ApplySkin(QWidget* window, qint16 skinId) {
    if (!window) return;
    const QString sheet = SkinStyleSheet(skinId);
    if (sheet.isEmpty()) return;

    // The hourglass shows for as long as the window restyles; then the window gets back
    // whatever cursor it had, its own or its parent's.
    const bool ownCursor = window->testAttribute(Qt::WA_SetCursor);
    const QCursor previous = window->cursor();
    window->setCursor(Qt::WaitCursor);

    // The property lets the sheet give a plain widget used as a window the window background.
    window->setProperty("skinWindow", true);
    window->setPalette(SkinBasePalette(SkinColorLine(sheet), QApplication::palette(window)));
    window->setStyleSheet(sheet);
    window->setProperty("skinId", int(skinId));

    if (ownCursor)
        window->setCursor(previous);
    else
        window->unsetCursor();
}

SkinLabel::SkinLabel(QWidget* parent) : QLabel(parent) {}

SkinLabel::SkinLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

void SkinLabel::setSkinRole(const QString& role) {
    if (role == m_role) return;
    m_role = role;
    style()->unpolish(this);
    style()->polish(this);
    update();
}

}  // namespace services
