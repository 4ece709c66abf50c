// Tells whether the program was built with the development trust material of pki/dev/, which
// issued the committed test certificates. A build made with a studio's own CA certificate or CRL
// skips the checks that rely on those certificates instead of failing them.
#ifndef FENNRICK_TESTS_DEVELOPMENT_TRUST_ANCHOR_H_
#define FENNRICK_TESTS_DEVELOPMENT_TRUST_ANCHOR_H_

#include <gtest/gtest.h>

#include <string>

#include "catalogue/trust_anchor.h"
#include "tests/scoped_temp_dir.h"

namespace fennrick::testing {

// Empty when the built-in CA certificate and CRL are byte for byte the files pki/dev/ca.cer and
// pki/dev/ca.crl of the source tree; else the reason why the development certificates do not apply.
inline std::string DevelopmentTrustAnchorMismatch() {
  const std::string dev = std::string(FENNRICK_SOURCE_DIR) + "/pki/dev/";
  const std::string ca = ReadTestFile(dev + "ca.cer");
  const std::string crl = ReadTestFile(dev + "ca.crl");
  std::string reason;
  if (ca != std::string(reinterpret_cast<const char*>(kBuiltInCaCertificate),
                        kBuiltInCaCertificateSize)) {
    reason = "the build embeds a CA certificate other than " + dev + "ca.cer";
  } else if (crl != std::string(reinterpret_cast<const char*>(kBuiltInCrl), kBuiltInCrlSize)) {
    reason = "the build embeds a CRL other than " + dev + "ca.crl";
  }
  if (!reason.empty()) reason += ", which issued the test certificates of tests/pki/";
  return reason;
}

inline bool EmbedsDevelopmentTrustAnchor() { return DevelopmentTrustAnchorMismatch().empty(); }

}  // namespace fennrick::testing

// Skips the rest of the current test, with the reason, unless the build embeds the development
// trust material.
#define FENNRICK_SKIP_UNLESS_DEVELOPMENT_TRUST_ANCHOR()                                      \
  do {                                                                                      \
    const std::string fennrickMismatch = ::fennrick::testing::DevelopmentTrustAnchorMismatch(); \
    if (!fennrickMismatch.empty()) GTEST_SKIP() << fennrickMismatch;                        \
  } while (false)

#endif  // FENNRICK_TESTS_DEVELOPMENT_TRUST_ANCHOR_H_
