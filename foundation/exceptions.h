#pragma once
// The exception types the foundation and the layers above raise. Every failure is an exception
// carrying its user-facing message; callers catch `Exception` to show it.

#include <stdexcept>
#include <string>

// Base of every tavlo exception; what() is the message shown to the user.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string &message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// A stream could not be read, written, sought or set up.
class EStreamError : public Exception {
public:
    using Exception::Exception;
};

// Text could not be converted (numbers, dates, encodings).
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A file could not be created, read, written or renamed.
class EFileError : public Exception {
public:
    using Exception::Exception;
};
