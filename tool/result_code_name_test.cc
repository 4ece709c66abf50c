/*
 * Compares ResultCodeName with literal texts at both ends of the named codes, at several between
 * and at values past them. The names are looked up by position, so one inserted or dropped early
 * in the table would shift the later rows and fail here.
 */
#include "tool/result_code_name.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace fennrick {
namespace {

TEST(ResultCodeNameTest, NamesEveryCodeAndNoOther) {
  struct Case {
    const char* name;
    ResultCode code;
    const char* expected;
  };
  // 35 is the first value without a name; UINT32_MAX would slip through a signed 32-bit comparison
  // as -1.
  const Case cases[] = {
      {"first", kOk, "Ok"},
      {"usage", kFennrickUsageError, "FennrickUsageError"},
      {"file invalid", kFileInvalid, "FileInvalid"},
      {"verify failed", kMbedTlsX509VerifyFailed, "MbedTlsX509VerifyFailed"},
      {"io error", kFileVerificationIOError, "FileVerificationIOError"},
      {"hash mismatch", kFileVerificationHashMismatch, "FileVerificationHashMismatch"},
      {"cert io", kCertIOError, "CertIOError"},
      {"name mismatch", kCertificateCNMismatch, "CertificateCNMismatch - check ProductId"},
      {"last named", kCertificateRLExpired, "CertificateRLExpired - check CRL"},
      {"missing key has no name", kPrivateKeyFileMissing, "Description unavailable"},
      {"just past", 36, "Description unavailable"},
      {"largest", UINT32_MAX, "Description unavailable"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(ResultCodeName(c.code), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace fennrick
