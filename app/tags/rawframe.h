#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace tags {

// One frame as it stood in the file: its id as stored (3 characters in version 2.2 tags,
// 4 otherwise), its two flag bytes (absent in version 2.2) and its payload. The reader keeps
// every frame it walks over in this form so that the writer can carry the frames it was not
// asked to change.
struct RawFrame {
    QByteArray id;
    quint8 flags[2] = {0, 0};
    bool hasFlags = false;
    QByteArray payload;
};

}  // namespace tags
