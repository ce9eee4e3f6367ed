#pragma once

// The skin label type of the main window's labels: services::SkinLabel, a QLabel that the
// skins style.

#include "skins.h"
