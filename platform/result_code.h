// The one error type of every layer: operations return a ResultCode, 0 meaning success.
// The values are the tool's exit status and are shown to users by number and name.
#ifndef FENNRICK_PLATFORM_RESULT_CODE_H_
#define FENNRICK_PLATFORM_RESULT_CODE_H_

#include <cstdint>

namespace fennrick {

using ResultCode = uint32_t;

enum : ResultCode {
  kOk = 0,
  kFennrickUsageError = 1,
  kFennrickSumwrightGenericError = 2,
  kFennrickIOError = 3,
  kInitFailedConfig = 4,
  kInitFailedWorkingDirectory = 5,
  kInitFailedTargetDirectory = 6,
  kCatalogueError = 7,
  kCatalogueIOError = 8,
  kFileInvalid = 9,
  kCatalogueFileVersionUnsupported = 10,
  kMbedTlsGenericError = 11,
  kMbedTlsRandNumGenError = 12,
  kMbedTlsFileIOError = 13,
  kMbedTlsKeyVersionError = 14,
  kMbedTlsKeyFormatError = 15,
  kMbedTlsKeyPasswordError = 16,
  kMbedTlsKeyInvalidPubkey = 17,
  kMbedTlsSigLenMismatch = 18,
  kMbedTlsX509VersionError = 19,
  kMbedTlsX509FormatError = 20,
  kMbedTlsX509SigMismatch = 21,
  kMbedTlsX509VerifyFailed = 22,
  kFileVerificationIOError = 23,
  kFileVerificationSizeMismatch = 24,
  kFileVerificationHashingError = 25,
  kFileVerificationHashMismatch = 26,
  kCertIOError = 27,
  kAborted = 28,
  kUnvalidated = 29,
  kCertificateExpired = 30,
  kCertificateCNMismatch = 31,
  kCertificateRevoked = 32,
  kCertificateRLInvalid = 33,
  kCertificateRLExpired = 34,
  // A missing private-key file; this value has no name of its own.
  kPrivateKeyFileMissing = 35,
};

}  // namespace fennrick

#endif  // FENNRICK_PLATFORM_RESULT_CODE_H_
