// The names of the result codes, as every message of the tool shows them.
#include "tool/result_code_name.h"

#include <array>

namespace fennrick {

namespace {

// Indexed by the code; the names are shown to users and matched by scripts, so they stay as they
// are.
constexpr std::array<const char*, 35> kResultCodeNames = {
    "Ok",
    "FennrickUsageError",
    "FennrickSumwrightGenericError",
    "FennrickIOError",
    "InitFailedConfig",
    "InitFailedWorkingDirectory",
    "InitFailedTargetDirectory",
    "CatalogueError",
    "CatalogueIOError",
    "FileInvalid",
    "CatalogueFileVersionUnsupported",
    "MbedTlsGenericError",
    "MbedTlsRandNumGenError",
    "MbedTlsFileIOError",
    "MbedTlsKeyVersionError",
    "MbedTlsKeyFormatError",
    "MbedTlsKeyPasswordError",
    "MbedTlsKeyInvalidPubkey",
    "MbedTlsSigLenMismatch",
    "MbedTlsX509VersionError",
    "MbedTlsX509FormatError",
    "MbedTlsX509SigMismatch",
    "MbedTlsX509VerifyFailed",
    "FileVerificationIOError",
    "FileVerificationSizeMismatch",
    "FileVerificationHashingError",
    "FileVerificationHashMismatch",
    "CertIOError",
    "Aborted",
    "Unvalidated",
    "CertificateExpired - check certificate",
    "CertificateCNMismatch - check ProductId",
    "CertificateRevoked - check certificate",
    "CertificateRLInvalid - check CRL",
    "CertificateRLExpired - check CRL",
};
static_assert(kResultCodeNames.size() == kPrivateKeyFileMissing);

}  // namespace

const char* ResultCodeName(ResultCode code) {
  if (code < kResultCodeNames.size()) return kResultCodeNames[code];
  return "Description unavailable";
}

}  // namespace fennrick
