#include "programobjects.h"

namespace start {

clsMP3ID3v2* g_ID3v2Tag = nullptr;

}  // namespace start
