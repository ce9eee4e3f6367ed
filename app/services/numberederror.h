#pragma once

// A failure as the program's messages report it: a number and a description. The main
// window's commands and the analysis run raise these (thrown by value) and catch them with any
// exception that escapes a step, and show them in their error messages; the tag library records
// its last one (tags::TagError). Pure values; callable from any thread.

#include <QString>
#include <exception>

namespace services {

struct NumberedError {
    qint32 number = 0;
    QString description;
};

// The number of an exception with nothing more specific to say about it.
constexpr qint32 kErrInternal = 51;
// The number tag saving and the analysis run report for an exception that escaped them.
constexpr qint32 kErrInvalidCall = 5;

// A value that does not fit its 16-bit whole number: (6) "Overflow".
NumberedError OverflowError();
// A text that is not a number where a number is needed: (13) "Type mismatch".
NumberedError TypeMismatchError();

// What an exception that escaped a step is reported as: (7) "Out of memory" for a failed
// allocation, otherwise `number` with the exception's own text.
NumberedError ErrorFromException(const std::exception& e, qint32 number = kErrInternal);

// "Error Description: (number)  description", the tail of most error messages.
QString NumberedDescription(const NumberedError& error);

}  // namespace services
