// The one error convention of the tool: every failure is a Failure, thrown
// where it happens and caught only by the entry point, which prints what()
// and exits with status 1.
#pragma once

#include <stdexcept>
#include <string>

namespace kelvoran {

class Failure : public std::runtime_error {
 public:
  // `message` is the tool's own text ("Unable to write to %s" filled in);
  // `reason`, when not empty, is the operating system's word on why.
  explicit Failure(const std::string& message, const std::string& reason = {})
      : std::runtime_error(reason.empty() ? message : message + ": " + reason), message_(message) {}

  // The message without the system's reason.
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

}  // namespace kelvoran
