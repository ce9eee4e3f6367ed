// MP3 files for tests and benchmarks, byte by byte: MPEG audio frames of silence, ID3v2 tags of
// each version (2.2, 2.3, 2.4) with their frames, ID3v1 trailers, and reading and writing whole
// files. Needs Qt Core only.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

namespace testsupport {

// n MPEG-1 Layer III frames (128 kbit/s, 44.1 kHz) without audio data: silence to a decoder.
inline QByteArray MpegSilence(int n) {
    QByteArray frame(417, '\0');
    frame[0] = char(0xFF);
    frame[1] = char(0xFB);
    frame[2] = char(0x90);
    frame[3] = char(0x64);
    return frame.repeated(n);
}

inline QByteArray BigEndian(quint32 v, int bytes = 4) {
    QByteArray out;
    for (int i = bytes - 1; i >= 0; --i) out += char((v >> (8 * i)) & 0xFF);
    return out;
}

inline QByteArray SyncSafe(quint32 v) {
    QByteArray out;
    for (int i = 3; i >= 0; --i) out += char((v >> (7 * i)) & 0x7F);
    return out;
}

// A text payload with encoding byte 0.
inline QByteArray Text(const QByteArray& s) {
    return QByteArray(1, '\0') + s;
}

inline QByteArray Frame23(const QByteArray& id, const QByteArray& payload, quint8 f0 = 0,
                          quint8 f1 = 0) {
    return id + BigEndian(quint32(payload.size())) + char(f0) + char(f1) + payload;
}

inline QByteArray Frame24(const QByteArray& id, const QByteArray& payload, quint8 f0 = 0,
                          quint8 f1 = 0) {
    return id + SyncSafe(quint32(payload.size())) + char(f0) + char(f1) + payload;
}

inline QByteArray Frame22(const QByteArray& id, const QByteArray& payload) {
    return id + BigEndian(quint32(payload.size()), 3) + payload;
}

// A text frame of version 2.3 or 2.4 whose text has encoding byte 0.
inline QByteArray TextFrame23(const QByteArray& id, const QByteArray& text) {
    return Frame23(id, Text(text));
}

inline QByteArray TextFrame24(const QByteArray& id, const QByteArray& text) {
    return Frame24(id, Text(text));
}

// Tag header and frames followed by padding zero bytes; the size field counts both.
inline QByteArray Tag(int version, const QByteArray& frames, int padding = 0, quint8 flags = 0) {
    return QByteArray("ID3") + char(version) + char(0) + char(flags) +
           SyncSafe(quint32(frames.size() + padding)) + frames + QByteArray(padding, '\0');
}

inline QByteArray Field(const QByteArray& s, int width) {
    QByteArray f = s.left(width);
    f.append(width - f.size(), '\0');
    return f;
}

inline QByteArray V1Trailer(const QByteArray& title, const QByteArray& artist,
                            const QByteArray& album = "", const QByteArray& year = "",
                            const QByteArray& comment = "", quint8 track = 0, quint8 genre = 255) {
    return "TAG" + Field(title, 30) + Field(artist, 30) + Field(album, 30) + Field(year, 4) +
           Field(comment, 28) + char(0) + char(track) + char(genre);
}

inline bool WriteFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

inline QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The names of the files in `folder`, hidden ones included, in byte order.
inline QStringList FilesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

}  // namespace testsupport
