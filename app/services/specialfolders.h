#pragma once

#include <QString>

// The temporary folder with a trailing separator, or "" when the platform cannot tell it.
QString UserTempFolder();
