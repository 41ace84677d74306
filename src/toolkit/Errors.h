// The platform's errors. Handlers do not catch them: Application does, around every event,
// and shows the default error report. Each carries the platform's message text.
#pragma once
#include <stdexcept>
#include <string>

namespace orv {

struct EPlatformError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct EConvertError : EPlatformError {
    explicit EConvertError(const std::string& text)
        : EPlatformError("'" + text + "' is not a valid integer value") {}
};
struct EListError : EPlatformError {
    explicit EListError(int index) : EPlatformError("List index out of bounds (" + std::to_string(index) + ")") {}
};
struct EFOpenError : EPlatformError {
    EFOpenError(const std::string& path, const std::string& reason)
        : EPlatformError("Cannot open file \"" + path + "\". " + reason) {}
};
struct EComponentError : EPlatformError {
    using EPlatformError::EPlatformError;
};
struct EInvalidGraphic : EPlatformError {
    using EPlatformError::EPlatformError;
};
struct EDivByZero : EPlatformError {
    EDivByZero() : EPlatformError("Division by zero") {}
};
struct EIntOverflow : EPlatformError {
    EIntOverflow() : EPlatformError("Integer overflow") {}
};
// A run of commands that never ends is stopped with this report rather than freezing the player.
struct ERunawayScript : EPlatformError {
    using EPlatformError::EPlatformError;
};

// The program was asked to end (a signal, the window closed) in the middle of long work: the
// work ends where it stands and so does the program. No platform error and no report, so it is
// no std::exception either, which a handler's own clean-up might catch.
struct EProgramStop {};

}  // namespace orv
