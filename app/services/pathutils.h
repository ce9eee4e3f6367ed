#pragma once

#include <QString>

// "." and the lower-case extension of a path (text after the last dot anywhere in the text,
// blanks trimmed), or "" when the text has no dot.
QString GetExtension(const QString& path);
