// End-to-end runs of generate with "-incrl": the file's bytes go into the catalogue as they are,
// so the file must hold CRLs and nothing else. Whatever stands beside a CRL (a private key, a
// certificate, any text, a byte after a DER CRL) is refused before anything is written; white
// space around PEM blocks, several PEM blocks and CRLF line ends are accepted and stored byte for
// byte.
#include <gtest/gtest.h>
#include <mbedtls/base64.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/catalogue_fixture.h"
#include "tests/generate_fixture.h"
#include "tests/run_fennrick.h"

namespace fennrick::testing {
namespace {

// PEM text of DER bytes under the given label, in lines of 64 characters ended by `lineEnd`.
std::string PemOf(const std::string& der, const std::string& label,
                  const std::string& lineEnd = "\n") {
  size_t length = 0;
  mbedtls_base64_encode(nullptr, 0, &length, reinterpret_cast<const unsigned char*>(der.data()),
                        der.size());
  std::string encoded(length, '\0');
  mbedtls_base64_encode(reinterpret_cast<unsigned char*>(encoded.data()), encoded.size(),
                        &length, reinterpret_cast<const unsigned char*>(der.data()), der.size());
  encoded.resize(length);
  std::string pem = "-----BEGIN " + label + "-----" + lineEnd;
  for (size_t at = 0; at < encoded.size(); at += 64) pem += encoded.substr(at, 64) + lineEnd;
  return pem + "-----END " + label + "-----" + lineEnd;
}

TEST_F(GenerateTest, CrlFileHoldsCrlsAndNothingElse) {
  const std::string devCrl = ReadTestFile(std::string(FENNRICK_SOURCE_DIR) + "/pki/dev/ca.crl");
  const std::string otherCrl = ReadTestFile(TestPkiPath("intermediate.crl"));
  ASSERT_FALSE(devCrl.empty());
  ASSERT_FALSE(otherCrl.empty());
  const std::string pemCrl = PemOf(devCrl, "X509 CRL");
  const struct {
    const char* name;
    std::string bytes;
    bool accepted;
  } cases[] = {
      {"the private key before a CRL", ReadTestFile(TestPkiPath("game.key")) + pemCrl, false},
      {"a certificate before a CRL",
       PemOf(ReadTestFile(TestPkiPath("game.cer")), "CERTIFICATE") + pemCrl, false},
      {"text before a CRL", "revoked for the 1.2 release\n" + pemCrl, false},
      {"text after a CRL", pemCrl + "end\n", false},
      {"a DER CRL and one byte more", devCrl + "x", false},
      {"two DER CRLs", devCrl + otherCrl, false},
      {"a PEM CRL and a blank line", pemCrl + "\n", true},
      {"white space around a PEM CRL", " \t\r\n" + pemCrl + "\r\n \t", true},
      {"two PEM CRLs", pemCrl + "\n" + PemOf(otherCrl, "X509 CRL"), true},
      {"a PEM CRL with CRLF line ends", PemOf(devCrl, "X509 CRL", "\r\n"), true},
      {"a DER CRL", devCrl, true},
  };
  Write("a.dat", "alpha");
  WriteConfig(ConfigText("exclude_paths = [ \"logs\" ];"));
  const std::string crlPath = root_path_ + "/revoked.crl";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Game("Ondrafel"));
    ASSERT_TRUE(WriteTestFile(crlPath, c.bytes));
    const RunResult run = RunWithEmptyStderr(Args({"-incrl", crlPath}));
    if (!c.accepted) {
      EXPECT_EQ(run.exitStatus, 27) << run.out;
      const std::string refusal =
          "[Err!] [Error] The CRL file is not a certificate revocation list (DER or PEM): '" +
          crlPath + "' (";
      const size_t at = run.out.find(refusal);
      EXPECT_NE(at, std::string::npos) << run.out;
      // The library's words for the cause end the line, and the line ends the run.
      if (at != std::string::npos) {
        EXPECT_EQ(run.out.find(").\n", at), run.out.size() - 3) << run.out;
      }
      EXPECT_FALSE(Exists(Game("Ondrafel")));
      continue;
    }
    EXPECT_EQ(run.exitStatus, 0) << run.out;
    const std::string catalogue = ReadTestFile(Folder() + "base.bin");
    if (catalogue.size() < 1052u + c.bytes.size()) {
      ADD_FAILURE() << "no catalogue with the CRL: " << run.out;
      continue;
    }
    uint32_t crlLength = 0;
    std::memcpy(&crlLength, catalogue.data() + 1036, sizeof crlLength);
    EXPECT_EQ(crlLength, c.bytes.size());
    EXPECT_TRUE(catalogue.compare(1052, c.bytes.size(), c.bytes) == 0);
    ExpectVerified(game_, 2);
  }
}

}  // namespace
}  // namespace fennrick::testing
