#include "programobjects.h"

namespace start {

tags::clsMP3ID3v2* g_ID3v2Tag = nullptr;

}  // namespace start
