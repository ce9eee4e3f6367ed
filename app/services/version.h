#pragma once

#include <QString>

namespace services {

// True when version text `b` (major.minor.revision, decimal parts) is newer than `a`.
// Parts compare as numbers; a fourth part is ignored. Equal texts, non-numeric texts and a
// part missing on either side where the comparison needs it all give false.
bool IsNewerVersion(const QString& a, const QString& b);

}  // namespace services
