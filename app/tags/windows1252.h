#pragma once

#include <QByteArray>
#include <QString>

namespace tags {

// Tag texts are stored in Windows-1252, one byte per character. The five bytes the code page
// leaves undefined decode to the C1 control of the same number, so every byte survives a round
// trip.
QString DecodeWindows1252(const char* data, qsizetype size);
inline QString DecodeWindows1252(const QByteArray& bytes) {
    return DecodeWindows1252(bytes.constData(), bytes.size());
}

// One byte per UTF-16 unit; a character the code page lacks becomes '?'.
QByteArray EncodeWindows1252(const QString& text);

}  // namespace tags
