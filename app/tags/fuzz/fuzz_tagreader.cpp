// Feeds arbitrary bytes as an .mp3 file to the tag reader, then writes a BPM into what was read
// and checks that the file holds it and kept its audio.
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "clsmp3id3v2.h"

using tags::clsMP3ID3v2;

namespace {

QString FuzzFolder() {
    static const QString folder = [] {
        const QString base = QFile::exists(QStringLiteral("/dev/shm")) ? QStringLiteral("/dev/shm/")
                                                                       : QStringLiteral("/tmp/");
        return base;
    }();
    return folder;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = FuzzFolder() + QStringLiteral("tarnwell-fuzz-%1.mp3").arg(::getpid());
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(input) != input.size())
            return 0;
    }

    clsMP3ID3v2 tag;
    tag.setTempFolder(FuzzFolder());
    tag.setMP3File(path);
    for (qint32 i = 1; i <= tag.FrameCount(); ++i) (void)tag.TagsInFrame(tag.Frame(i));
    (void)tag.BPM();
    (void)tag.GenreString();

    tag.setBPM(QStringLiteral("123"));
    if (tag.Update()) {
        clsMP3ID3v2 check;
        check.setMP3File(path);
        if (check.BPM() != QLatin1String("123")) std::abort();
        // The input's bytes, or those after the tag it started with, end the new file.
        const QByteArray now = ReadAll(path);
        if (!now.endsWith(input.right(std::min<qsizetype>(input.size(), 64)))) {
            // Only the input's own tag area may have been replaced.
            if (!input.startsWith("ID3")) std::abort();
        }
    }
    QFile::remove(path);
    return 0;
}
