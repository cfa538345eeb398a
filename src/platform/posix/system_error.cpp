/*
 * Maps system error numbers to named failures callers branch on, keeping the number so that
 * message can prefer the system's text.
 */
#include "platform/posix/system_error.h"

#include <cerrno>
#include <cstring>

namespace velmora::posix {

std::string SystemError::message() const {
  // A nonzero code always wins, so a mapped failure still shows the system's own wording.
  if (code != 0) return std::strerror(code);
  switch (failure) {
    case SystemFailure::Missing:
      return "missing";
    case SystemFailure::Refused:
      return "refused";
    case SystemFailure::Denied:
      return "not the user's own";
    case SystemFailure::NotFolder:
      return "not a folder";
    case SystemFailure::TimedOut:
      return "timed out";
    case SystemFailure::WouldBlock:
      return "would block";
    case SystemFailure::Invalid:
      return "invalid";
    // Other has no word of its own and falls through to the generic text after the switch.
    case SystemFailure::Other:
      break;
  }
  return "failed";
}

SystemError from_errno(int code) {
  switch (code) {
    case ENOENT:
      return {SystemFailure::Missing, code};
    case ECONNREFUSED:
      return {SystemFailure::Refused, code};
    case EPERM:
    case EACCES:
      return {SystemFailure::Denied, code};
    case ENOTDIR:
      return {SystemFailure::NotFolder, code};
    case ETIMEDOUT:
      return {SystemFailure::TimedOut, code};
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      return {SystemFailure::WouldBlock, code};
    case EINVAL:
    case ENAMETOOLONG:
      return {SystemFailure::Invalid, code};
    default:
      return {SystemFailure::Other, code};
  }
}

SystemError last_error() { return from_errno(errno); }

}  // namespace velmora::posix
