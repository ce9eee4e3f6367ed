#include "version.h"

#include <QStringList>
#include <array>
#include <optional>

#include "numeric.h"

namespace services {

namespace {

// Parts 1 to 3: the texts between the dots; a part the text does not reach is empty.
std::array<QString, 3> SplitParts(const QString& v) {
    const QStringList pieces = v.split(QLatin1Char('.'));
    std::array<QString, 3> parts;
    for (int i = 0; i < 3 && i < pieces.size(); ++i) parts[static_cast<size_t>(i)] = pieces[i];
    return parts;
}

// -1 / 0 / +1 for b compared with a at one part; nullopt when the part cannot be compared.
std::optional<int> ComparePart(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty()) return std::nullopt;
    const std::optional<qint32> na = ToInt32(a);
    const std::optional<qint32> nb = ToInt32(b);
    if (!na || !nb) return std::nullopt;
    if (*nb > *na) return 1;
    if (*nb < *na) return -1;
    return 0;
}

}  // namespace

bool IsNewerVersion(const QString& a, const QString& b) {
    if (a == b) return false;
    QString da = a, db = b;
    if (!IsNumeric(da.remove(QLatin1Char('.'))) || !IsNumeric(db.remove(QLatin1Char('.'))))
        return false;
    const std::array<QString, 3> pa = SplitParts(a);
    const std::array<QString, 3> pb = SplitParts(b);
    for (size_t i = 0; i < 3; ++i) {
        const std::optional<int> c = ComparePart(pa[i], pb[i]);
        if (!c) return false;
        if (*c != 0) return *c > 0;
    }
    return false;
}

}  // namespace services
