#pragma once

#include <QString>

namespace tags {

// Name of an ID3v1 genre number (the classic list and its extension, 0 to 147); "" for any
// other number, 255 being "no genre".
QString GenreName(quint8 genreId);

}  // namespace tags
