#pragma once

// A failure inside a list command, as its message reports it: a number and a description.
// The commands catch these (and unexpected exceptions) and show the message of the command.

#include <QString>
#include <exception>
#include <new>

namespace mainwindow {

struct RuntimeError {
    qint32 number = 0;
    QString description;
};

// A value that does not fit its 16-bit whole number.
inline RuntimeError OverflowError() {
    return {6, QStringLiteral("Overflow")};
}

// What an exception that escaped a step is reported as.
inline RuntimeError ErrorFromException(const std::exception& e) {
    if (dynamic_cast<const std::bad_alloc*>(&e)) return {7, QStringLiteral("Out of memory")};
    return {51, QString::fromLocal8Bit(e.what())};
}

}  // namespace mainwindow
