// The system services' error value: a named outcome the code above can branch on, and the
// system's own error for the message.
#pragma once

#include <string>

namespace velmora::posix {

enum class SystemFailure {
  Missing,     // nothing at the path
  Refused,     // nobody listens there, or what is there is not what was asked for
  Denied,      // another user's, open to others, or not permitted
  NotFolder,   // a file or a link where a folder was expected
  TimedOut,    // the peer did not answer within the limit
  WouldBlock,  // nothing to do now without waiting
  Invalid,     // the request itself was malformed (a path too long, a zero byte)
  Other,
};

struct SystemError {
  SystemFailure failure = SystemFailure::Other;
  int code = 0;  // the system's error number, for the message; 0 when the service decided
  // The system's text for code, or a word for the failure when there is no code.
  [[nodiscard]] std::string message() const;
  friend bool operator==(const SystemError& a, SystemFailure b) { return a.failure == b; }
};

// The named outcome for a system error number.
[[nodiscard]] SystemError from_errno(int code);
// The same for the thread's current errno.
[[nodiscard]] SystemError last_error();

}  // namespace velmora::posix
