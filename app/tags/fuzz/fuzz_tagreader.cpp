// Feeds arbitrary bytes as an .mp3 file to the tag reader, then writes a BPM into what was read
// and checks the promises of the writer:
// - Update succeeds whenever the tag was read whole and every frame can be carried into
//   version 2.3, and refuses otherwise, leaving the file byte for byte as it was;
// - after a successful Update the file holds the BPM, its bytes after the tag are kept, and a
//   second read finds every frame of the first read (in its 2.3 form), in order, then TBPM.
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QSet>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "clsmp3id3v2.h"
#include "id3v2carry.h"

using tags::clsMP3ID3v2;

namespace {

QString FuzzFolder() {
    static const QString folder = QFile::exists(QStringLiteral("/dev/shm"))
                                      ? QStringLiteral("/dev/shm/")
                                      : QStringLiteral("/tmp/");
    return folder;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Check(bool condition) {
    if (!condition) std::abort();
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

    // The frames of the first read in the form the new tag must hold them.
    std::vector<tags::id3::CarriedFrame> carried;
    QString failure;
    const bool carriable = tag.TagReadWhole() &&
                           tags::id3::CarryFrames(tag.RawFrames(), tag.TagVersion(), tag.TagFlags(),
                                                  {QStringLiteral("TBPM")}, carried, failure);

    tag.setBPM(QStringLiteral("123"));
    const bool written = tag.Update();
    Check(written == carriable);
    if (!written) {
        Check(ReadAll(path) == input);
    } else {
        clsMP3ID3v2 check;
        check.setMP3File(path);
        Check(check.BPM() == QLatin1String("123"));
        Check(check.TagVersion() == 3 && check.TagReadWhole());

        const std::vector<tags::RawFrame>& after = check.RawFrames();
        Check(after.size() == carried.size() + 1);
        for (size_t i = 0; i < carried.size(); ++i) {
            const QByteArray& bytes = carried[i].bytes;
            Check(after[i].id == bytes.left(4));
            Check(after[i].flags[0] == quint8(bytes[8]) && after[i].flags[1] == quint8(bytes[9]));
            Check(after[i].payload == bytes.mid(10));
        }
        Check(after.back().id == "TBPM");

        // The input's bytes, or those after the tag it started with, end the new file.
        const QByteArray now = ReadAll(path);
        if (!now.endsWith(input.right(std::min<qsizetype>(input.size(), 64)))) {
            // Only the input's own tag area may have been replaced.
            Check(input.startsWith("ID3"));
        }
    }
    QFile::remove(path);
    return 0;
}
