#pragma once

// The skin label type of the main window's labels. The services provide services::SkinLabel, a
// QLabel that the skins style; until that class is part of this tree, a plain QLabel stands in.

#if __has_include("skinlabel.h")
#include "skinlabel.h"
#else
#include <QLabel>
namespace services {
using SkinLabel = QLabel;
}  // namespace services
#endif
