// Draws the program's icons into PNG files: the ten 16x16 status icons of the analysis list
// (101.png to 110.png, in the order of the status keys) and the program icon (tarnwell.png).
// Run by the build:  drawicons <output folder>
//
// Each icon is drawn on a 64-unit grid and scaled to its size with antialiasing, so the shapes
// stay crisp at 16x16. One look per status key: a shape and a colour of its own.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <functional>

namespace {

using Draw = std::function<void(QPainter&)>;

QImage Render(int size, const Draw& draw) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.scale(size / 64.0, size / 64.0);
    draw(p);
    return image;
}

QPen Outline(const QColor& c, double width = 4.0) {
    return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A filled disc with a dark rim.
void Disc(QPainter& p, const QColor& fill) {
    p.setPen(Outline(fill.darker(160), 4));
    p.setBrush(fill);
    p.drawEllipse(QRectF(4, 4, 56, 56));
}

void Check(QPainter& p, const QColor& c = Qt::white) {
    p.setPen(Outline(c, 9));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(17, 33);
    path.lineTo(28, 44);
    path.lineTo(47, 21);
    p.drawPath(path);
}

void Cross(QPainter& p, const QColor& c = Qt::white, double inset = 20) {
    p.setPen(Outline(c, 9));
    p.drawLine(QPointF(inset, inset), QPointF(64 - inset, 64 - inset));
    p.drawLine(QPointF(64 - inset, inset), QPointF(inset, 64 - inset));
}

// An eighth note: head bottom left, stem, flag.
void Note(QPainter& p, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.save();
    p.translate(22, 48);
    p.rotate(-20);
    p.drawEllipse(QRectF(-13, -9, 26, 18));
    p.restore();
    p.setPen(Outline(c, 6));
    p.drawLine(QPointF(33, 46), QPointF(33, 6));
    QPainterPath flag;
    flag.moveTo(33, 6);
    flag.cubicTo(40, 14, 54, 18, 50, 34);
    p.setBrush(Qt::NoBrush);
    p.drawPath(flag);
}

// A floppy disk body; the status mark goes into the label area.
void Disk(QPainter& p, const QColor& body) {
    p.setPen(Outline(body.darker(170), 3));
    p.setBrush(body);
    QPainterPath outline;
    outline.moveTo(6, 6);
    outline.lineTo(50, 6);
    outline.lineTo(58, 14);
    outline.lineTo(58, 58);
    outline.lineTo(6, 58);
    outline.closeSubpath();
    p.drawPath(outline);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(230, 232, 236));
    p.drawRect(QRectF(16, 8, 28, 16));  // shutter
    p.setBrush(body.darker(140));
    p.drawRect(QRectF(34, 10, 6, 12));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(12, 32, 40, 24));  // label
}

// A small round badge in the lower right corner.
void Badge(QPainter& p, const QColor& fill) {
    p.setPen(Outline(Qt::white, 4));
    p.setBrush(fill);
    p.drawEllipse(QRectF(34, 34, 28, 28));
}

const Draw kStatusIcons[10] = {
    // 101 EmptyListView: an empty page drawn in dashes.
    [](QPainter& p) {
        QPen pen = Outline(QColor(120, 126, 136), 4);
        pen.setStyle(Qt::DashLine);
        p.setPen(pen);
        p.setBrush(QColor(245, 246, 248, 160));
        p.drawRoundedRect(QRectF(12, 6, 40, 52), 4, 4);
    },
    // 102 Folder.
    [](QPainter& p) {
        p.setPen(Outline(QColor(160, 110, 10), 3));
        p.setBrush(QColor(236, 180, 48));
        QPainterPath back;
        back.moveTo(4, 14);
        back.lineTo(24, 14);
        back.lineTo(30, 20);
        back.lineTo(60, 20);
        back.lineTo(60, 54);
        back.lineTo(4, 54);
        back.closeSubpath();
        p.drawPath(back);
        p.setBrush(QColor(250, 206, 90));
        p.drawRect(QRectF(4, 28, 56, 26));
    },
    // 103 MusicFile: a blue note.
    [](QPainter& p) { Note(p, QColor(30, 90, 200)); },
    // 104 CompletedFile: green disc with a check.
    [](QPainter& p) {
        Disc(p, QColor(40, 170, 70));
        Check(p);
    },
    // 105 ErrorFile: red disc with a cross.
    [](QPainter& p) {
        Disc(p, QColor(215, 40, 40));
        Cross(p);
    },
    // 106 AnalysisInProc: orange disc with a play triangle.
    [](QPainter& p) {
        Disc(p, QColor(245, 140, 20));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        QPolygonF play;
        play << QPointF(24, 17) << QPointF(48, 32) << QPointF(24, 47);
        p.drawPolygon(play);
    },
    // 107 SaveFailure: disk with a red badge and cross.
    [](QPainter& p) {
        Disk(p, QColor(70, 90, 140));
        Badge(p, QColor(215, 40, 40));
        p.setPen(Outline(Qt::white, 5));
        p.drawLine(QPointF(42, 42), QPointF(54, 54));
        p.drawLine(QPointF(54, 42), QPointF(42, 54));
    },
    // 108 SaveInProg: disk with a yellow badge and a down arrow.
    [](QPainter& p) {
        Disk(p, QColor(70, 90, 140));
        Badge(p, QColor(235, 190, 20));
        p.setPen(Outline(QColor(60, 50, 0), 5));
        p.drawLine(QPointF(48, 39), QPointF(48, 55));
        p.drawLine(QPointF(41, 48), QPointF(48, 55));
        p.drawLine(QPointF(55, 48), QPointF(48, 55));
    },
    // 109 SaveSuccessful: disk with a green badge and a check.
    [](QPainter& p) {
        Disk(p, QColor(70, 90, 140));
        Badge(p, QColor(40, 170, 70));
        p.setPen(Outline(Qt::white, 5));
        QPainterPath path;
        path.moveTo(40, 48);
        path.lineTo(46, 54);
        path.lineTo(56, 41);
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    },
    // 110 MusicFileWithBPM: a purple note with a small metronome-tick badge.
    [](QPainter& p) {
        Note(p, QColor(120, 50, 170));
        p.setPen(Outline(Qt::white, 3));
        p.setBrush(QColor(20, 150, 140));
        p.drawEllipse(QRectF(38, 38, 24, 24));
        p.setPen(Outline(Qt::white, 4));
        p.drawLine(QPointF(50, 56), QPointF(55, 43));
    },
};

// The program icon: a dark disc with a pulse line and a beat dot.
void ProgramIcon(QPainter& p) {
    QRadialGradient glow(QPointF(26, 22), 44);
    glow.setColorAt(0, QColor(60, 90, 170));
    glow.setColorAt(1, QColor(18, 28, 60));
    p.setPen(Outline(QColor(10, 16, 36), 2));
    p.setBrush(glow);
    p.drawEllipse(QRectF(2, 2, 60, 60));
    QPainterPath pulse;
    pulse.moveTo(9, 36);
    pulse.lineTo(20, 36);
    pulse.lineTo(25, 20);
    pulse.lineTo(32, 50);
    pulse.lineTo(38, 14);
    pulse.lineTo(43, 36);
    pulse.lineTo(55, 36);
    p.setPen(Outline(QColor(120, 230, 160), 5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(pulse);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 200, 60));
    p.drawEllipse(QRectF(47, 10, 10, 10));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: drawicons <output folder>\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path())) return 1;
    for (int i = 0; i < 10; ++i) {
        const QString file = out.filePath(QStringLiteral("%1.png").arg(101 + i));
        if (!Render(16, kStatusIcons[i]).save(file, "PNG")) return 1;
    }
    if (!Render(64, ProgramIcon).save(out.filePath(QStringLiteral("tarnwell.png")), "PNG"))
        return 1;
    if (!Render(256, ProgramIcon).save(out.filePath(QStringLiteral("tarnwell-256.png")), "PNG"))
        return 1;
    return 0;
}
