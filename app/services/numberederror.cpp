/*
 * Builds the numbered errors that the program's messages report, and their message text.
 * ErrorFromException reports a failed allocation as 7 and any other exception as the caller's
 * number with the exception's own text.
 */
#include "numberederror.h"

#include <new>

namespace services {

NumberedError OverflowError() {
    return {6, QStringLiteral("Overflow")};
}

NumberedError TypeMismatchError() {
    return {13, QStringLiteral("Type mismatch")};
}

NumberedError ErrorFromException(const std::exception& e, qint32 number) {
    if (dynamic_cast<const std::bad_alloc*>(&e)) return {7, QStringLiteral("Out of memory")};
    // The exception's text is read as local 8-bit text.
    return {number, QString::fromLocal8Bit(e.what())};
}

QString NumberedDescription(const NumberedError& error) {
    return QStringLiteral("Error Description: (") + QString::number(error.number) +
           QStringLiteral(")  ") + error.description;
}

}  // namespace services
