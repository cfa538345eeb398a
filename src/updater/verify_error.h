// The errors of the update signature check. Their texts are the updater service's own; the
// install task replaces every one of them by its own failure dialog.
#pragma once

#include <string>

namespace velmora::updater {

enum class VerifyErrorKind {
  Base64,                 // the public key or signature text is not strict Base64
  NotUtf8,                // the decoded text is not UTF-8
  InvalidEncoding,        // a minisign line is missing, malformed or of the wrong length
  UnsupportedAlgorithm,   // an algorithm identifier other than "Ed" or "ED"
  KeyMismatch,            // the signature names another key id
  SignatureInvalid,       // the signature or the global signature does not verify
  SignedVersionMismatch,  // the trusted comment names another version
  SignedVersionMissing,   // no version field while one is required
};

struct VerifyError {
  VerifyErrorKind kind;
  std::string message;
};

}  // namespace velmora::updater
