// The exceptions of the dataset framework.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

// The general exception of the class library: a message for the user.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// The silent exception: it ends an operation without a message.
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}

 protected:
  // A silent ending that still says why, for a caller that catches it.
  explicit EAbort(const std::string& message) : Exception(message) {}
};

// A dataset operation that is not allowed in the dataset's state.
class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
};

// A value that cannot be converted to what it is assigned to; the user can
// correct it.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

[[noreturn]] void Abort();

// Raises EDatabaseError; with a component name the message is
// "Name: message".
[[noreturn]] void DatabaseError(std::string_view message, std::string_view componentName = {});

}  // namespace platform
