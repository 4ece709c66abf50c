/*
 * Pins the exact results of the certificate, signature and key-file functions, and the state in
 * which refused calls leave their outputs. Most tests walk a table of cases over fixtures from
 * tests/pki, with some certificates, keys and special files made at run time. Results that depend
 * on the CA built into the binary are expected only when that is the development one; otherwise
 * those cases are skipped with a message, while cases refused earlier still run. Small owning
 * wrappers release the library contexts on every way out of a test.
 */
#include "catalogue/certificate_checks.h"

#include <gtest/gtest.h>
#include <mbedtls/ecp.h>
#include <mbedtls/oid.h>
#include <mbedtls/rsa.h>
#include <mbedtls/x509_crt.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_format.h"
#include "catalogue/mbedtls_holders.h"
#include "tests/development_trust_anchor.h"
#include "tests/run_guards.h"
#include "tests/scoped_temp_dir.h"

namespace fennrick {
namespace {

using testing::ReadTestFile;
using testing::ScopedTempDir;
using testing::WriteTestFile;

// HashCatalogue takes this as the expected certificate name, so it has to match the common name in
// game.cer and the one IssueByDevelopmentCa writes.
constexpr char kProductId[] = "FennrickTestGame";
// Has to be the password that game_encrypted.key was encrypted with.
constexpr char kKeyPassword[] = "fennrick-test";

std::string FixturePath(const std::string& name) {
  return std::string(FENNRICK_SOURCE_DIR) + "/tests/pki/" + name;
}

// A missing or empty file is reported as a failure, but the caller goes on with an empty vector:
// ASSERT macros cannot be used in a function that returns a value.
std::vector<uint8_t> Fixture(const std::string& name) {
  const std::string bytes = ReadTestFile(FixturePath(name));
  EXPECT_FALSE(bytes.empty()) << "missing fixture " << name;
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Widens each char by itself, which gives the right path only for ASCII text.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Owns one library context. Copying is deleted because two copies would free the same memory.
struct Certificate {
  Certificate() { mbedtls_x509_crt_init(&context); }
  ~Certificate() { mbedtls_x509_crt_free(&context); }
  Certificate(const Certificate&) = delete;
  Certificate& operator=(const Certificate&) = delete;
  // True after initialisation and after a free, which both zero the structure; a parsed
  // certificate has a version of at least 1.
  bool Empty() const { return context.raw.p == nullptr && context.version == 0; }
  mbedtls_x509_crt context;
};

// Owns a key context and frees it once, hence no copies. A failed parse is not reported here: each
// test looks at `parseResult`, since some expect an error.
struct PrivateKey {
  // A context that holds no key.
  PrivateKey() { mbedtls_pk_init(&context); }
  // Parses the key fixture `name`; `password` may be null. `parseResult` keeps the library's result.
  explicit PrivateKey(const std::string& name, const char* password = nullptr) : PrivateKey() {
    // The delegated constructor has already initialised the context, which the parser needs, and
    // the destructor can free it whether or not parsing succeeds.
    parseResult = mbedtls_pk_parse_keyfile(&context, FixturePath(name).c_str(), password);
  }
  ~PrivateKey() { mbedtls_pk_free(&context); }
  PrivateKey(const PrivateKey&) = delete;
  PrivateKey& operator=(const PrivateKey&) = delete;
  mbedtls_pk_context context;
  int parseResult = 0;
};

// Redirects standard output into a string while it lives.
class CaptureStdout {
 public:
  CaptureStdout() : saved(std::cout.rdbuf(captured.rdbuf())) {}
  // Puts the old buffer back before `captured` is destroyed; otherwise std::cout would keep a
  // pointer to a dead buffer.
  ~CaptureStdout() { std::cout.rdbuf(saved); }
  CaptureStdout(const CaptureStdout&) = delete;
  CaptureStdout& operator=(const CaptureStdout&) = delete;
  // Returns the text captured so far without clearing it, so a second call would repeat it.
  std::string Take() { return captured.str(); }

 private:
  // Has to be declared before `saved`: members are initialised in this order, and the initialiser
  // of `saved` already uses this stream's buffer.
  std::ostringstream captured;
  std::streambuf* saved;
};

const std::vector<uint8_t> kData = {'c', 'a', 't', 'a', 'l', 'o', 'g', 'u', 'e', 0, 1, 2, 3};

// Signs kData with the key fixture into a full-size signature field.
std::vector<uint8_t> Sign(PrivateKey& key) {
  // The buffer has the size of the real signature field, so a key that Sign accepts also fits a
  // catalogue.
  std::vector<uint8_t> signature(kCatalogueSignatureFieldSize, 0);
  size_t length = 0;
  EXPECT_EQ(GenerateCatalogueSignature(&key.context, kData.data(), kData.size(), signature.data(),
                                       signature.size(), &length),
            kOk);
  // Cut to the bytes written, because verification takes the exact length: trailing zeros would
  // count as part of the signature. If signing fails, the length is still 0 and the result is
  // empty.
  signature.resize(length);
  return signature;
}

// The results are raw numbers, so a library whose macros had other values would fail here. The sum
// -0x3D00 - 0x62 is -0x3D62, which equals no single code and so must not pass as a key-format
// error.
TEST(MapPkErrorTest, Table) {
  const struct {
    const char* name;
    int32_t result;
    ResultCode expected;
  } kCases[] = {
      {"success", 0, kOk},
      {"positive value", 42, kOk},
      {"file io", -0x3E00, kMbedTlsFileIOError},
      {"key version", -0x3D80, kMbedTlsKeyVersionError},
      {"key format", -0x3D00, kMbedTlsKeyFormatError},
      {"password required", -0x3C00, kMbedTlsKeyPasswordError},
      {"password mismatch", -0x3B80, kMbedTlsKeyPasswordError},
      {"invalid public key", -0x3B00, kMbedTlsKeyInvalidPubkey},
      {"rsa verify failed", -0x4380, kMbedTlsKeyInvalidPubkey},
      {"signature length mismatch", -0x3900, kMbedTlsSigLenMismatch},
      {"pk bad input", -0x3E80, kMbedTlsGenericError},
      {"sum of codes", -0x3D00 - 0x62, kMbedTlsGenericError},
      {"ecp verify failed", -0x4E00, kMbedTlsGenericError},
  };
  for (const auto& c : kCases) EXPECT_EQ(MapPkError(c.result), c.expected) << c.name;
}

// The combined flags check the order of precedence. 0x24 is name mismatch (0x04) plus CRL expired
// (0x20) and must give the name mismatch; 0x30 is CRL not trusted (0x10) plus CRL expired and must
// give the former. Flags without a code of their own, such as not trusted (0x08), end as
// kMbedTlsX509VerifyFailed.
TEST(MapX509ErrorTest, Table) {
  const struct {
    const char* name;
    int32_t result;
    uint32_t flags;
    ResultCode expected;
  } kCases[] = {
      {"success without flags", 0, 0, kOk},
      {"success ignores flags", 0, 0xFF, kOk},
      {"positive value", 1, 0, kMbedTlsGenericError},
      {"invalid format", -0x2180, 0, kMbedTlsX509FormatError},
      {"invalid format plus asn1 code", -0x21E2, 0, kMbedTlsGenericError},
      {"invalid version", -0x2200, 0, kMbedTlsX509VersionError},
      {"invalid serial", -0x2280, 0, kMbedTlsX509FormatError},
      {"invalid alg", -0x2300, 0, kMbedTlsX509FormatError},
      {"unknown version", -0x2580, 0, kMbedTlsX509VersionError},
      {"unknown sig alg", -0x2600, 0, kMbedTlsX509VersionError},
      {"sig mismatch", -0x2680, 0, kMbedTlsX509SigMismatch},
      {"unknown format", -0x2780, 0, kMbedTlsX509FormatError},
      {"bad input", -0x2800, 0, kMbedTlsX509FormatError},
      {"other x509 code", -0x2A00, 0, kMbedTlsGenericError},
      {"verify: expired", -0x2700, 0x01, kCertificateExpired},
      {"verify: expiry wins over name", -0x2700, 0x05, kCertificateExpired},
      {"verify: revoked wins over name", -0x2700, 0x06, kCertificateRevoked},
      {"verify: name wins over crl expiry", -0x2700, 0x24, kCertificateCNMismatch},
      {"verify: crl not trusted wins over crl expiry", -0x2700, 0x30, kCertificateRLInvalid},
      {"verify: crl expired", -0x2700, 0x20, kCertificateRLExpired},
      {"verify: not trusted only", -0x2700, 0x08, kMbedTlsX509VerifyFailed},
      {"verify: no flags", -0x2700, 0, kMbedTlsX509VerifyFailed},
      {"verify: bad key only", -0x2700, 0x10000, kMbedTlsX509VerifyFailed},
  };
  for (const auto& c : kCases) EXPECT_EQ(MapX509Error(c.result, c.flags), c.expected) << c.name;
}

// No chain certificate and no CRL are passed, so each result comes from the parser or from the
// built-in CA and CRL. The name comparison ignores letter case but needs the full name:
// "FennrickTest" does not match "FennrickTestGame".
TEST(VerifyCertificateTest, GameCertificates) {
  const std::vector<uint8_t> good = Fixture("game.cer");
  // The to-be-signed part's SEQUENCE tag (offset 4) turned into a SET.
  std::vector<uint8_t> damagedInnerTag = good;
  // Offset 4 holds for a certificate of 256 to 65535 bytes, where the outer tag takes one byte and
  // its length three.
  damagedInnerTag[4] = 0x31;
  const struct {
    const char* name;
    std::vector<uint8_t> certificate;
    const char* productId;
    ResultCode expected;
    bool refusedBeforeTrustCheck = false;  // holds whatever CA the build embeds
  } kCases[] = {
      {"good", Fixture("game.cer"), kProductId, kOk},
      {"name differs only in letter case", Fixture("game.cer"), "fennricktestGAME", kOk},
      {"ec p-256 key", Fixture("ec_game.cer"), kProductId, kOk},
      {"issued for another product", Fixture("other_product.cer"), kProductId,
       kCertificateCNMismatch},
      {"product id is a prefix of the name", Fixture("game.cer"), "FennrickTest",
       kCertificateCNMismatch},
      {"empty product id", Fixture("game.cer"), "", kCertificateCNMismatch},
      {"expired", Fixture("expired.cer"), kProductId, kCertificateExpired},
      {"revoked by the built-in crl", Fixture("revoked.cer"), kProductId, kCertificateRevoked},
      {"issued by another ca", Fixture("other_ca.cer"), kProductId, kMbedTlsX509VerifyFailed},
      {"no bytes", {}, kProductId, kMbedTlsX509FormatError, true},
      {"truncated der", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2),
       kProductId, kMbedTlsX509FormatError, true},
      {"pem instead of der", std::vector<uint8_t>({'-', '-', '-', '-', '-', 'B', 'E', 'G'}),
       kProductId, kMbedTlsX509FormatError, true},
      // The library adds the ASN.1 code to its format code; the sum matches no row.
      {"damaged inner tag", damagedInnerTag, kProductId, kMbedTlsGenericError, true},
  };
  const bool developmentCa = testing::EmbedsDevelopmentTrustAnchor();
  int skipped = 0;
  for (const auto& c : kCases) {
    // Parse failures come before the CA is used, so they are checked in every build; the other
    // cases need the development CA.
    if (!c.refusedBeforeTrustCheck && !developmentCa) {
      ++skipped;
      continue;
    }
    // Built anew for each case, because the product id is the certificate name the catalogue
    // expects.
    const HashCatalogue catalogue(c.productId);
    Certificate out;
    EXPECT_EQ(catalogue.VerifyCertificate(c.certificate, nullptr, nullptr, out.context), c.expected)
        << c.name;
    // The output holds the parsed certificate exactly when the check passed.
    if (c.expected == kOk) {
      // `raw` is the library's own copy of the DER bytes, so equality shows that the output is
      // this very certificate.
      EXPECT_EQ(out.context.raw.len, c.certificate.size()) << c.name;
      EXPECT_EQ(0, std::memcmp(out.context.raw.p, c.certificate.data(), c.certificate.size()))
          << c.name;
    } else {
      EXPECT_TRUE(out.Empty()) << c.name;
    }
  }
  if (skipped > 0) {
    // GTEST_SKIP returns from the test, so it stands after the loop, when the cases that can run
    // have run. A failure among them still counts as a failure.
    GTEST_SKIP() << skipped << " cases skipped: " << testing::DevelopmentTrustAnchorMismatch();
  }
}

// Writes a certificate for kProductId, issued by the development CA (pki/dev/ca.key) with the
// signature hash `md`, for `subjectKey`: the profile's limits apply to what no committed fixture
// holds. Empty on failure, which is reported.
std::vector<uint8_t> IssueByDevelopmentCa(mbedtls_md_type_t md, mbedtls_pk_context& subjectKey) {
  // Ties both library objects to the scope, so that each early return below releases them.
  struct Writer {
    Writer() {
      mbedtls_x509write_crt_init(&context);
      mbedtls_mpi_init(&serial);
    }
    ~Writer() {
      mbedtls_mpi_free(&serial);
      mbedtls_x509write_crt_free(&context);
    }
    mbedtls_x509write_cert context;
    mbedtls_mpi serial;
  } writer;
  PrivateKey ca;
  RandomGenerator random;
  const std::string caKey = std::string(FENNRICK_SOURCE_DIR) + "/pki/dev/ca.key";
  // The chain stops at the first step that fails. The issuer name has to equal the CA's subject,
  // or the library would not find the CA as parent. The serial must be one the built-in CRL does
  // not revoke, and the validity must span the time of the run, or the cases that expect kOk would
  // fail. The serial is the same for each certificate, which does no harm because each is checked
  // alone.
  if (mbedtls_pk_parse_keyfile(&ca.context, caKey.c_str(), nullptr) != 0 || random.Seed() != 0 ||
      mbedtls_mpi_lset(&writer.serial, 0x5001) != 0 ||
      mbedtls_x509write_crt_set_serial(&writer.context, &writer.serial) != 0 ||
      mbedtls_x509write_crt_set_validity(&writer.context, "20240101000000", "20991231235959") !=
          0 ||
      mbedtls_x509write_crt_set_subject_name(&writer.context,
                                             "O=Fennrick Test Studio,CN=FennrickTestGame") != 0 ||
      mbedtls_x509write_crt_set_issuer_name(
          &writer.context, "O=Fennrick Development,CN=Fennrick Development CA") != 0) {
    ADD_FAILURE() << "cannot prepare a certificate";
    return {};
  }
  // The writer stores only pointers to the two keys, so both must live until the DER is written.
  // Only the public part of `subjectKey` goes into the certificate; the CA's private key signs it.
  mbedtls_x509write_crt_set_subject_key(&writer.context, &subjectKey);
  mbedtls_x509write_crt_set_issuer_key(&writer.context, &ca.context);
  mbedtls_x509write_crt_set_md_alg(&writer.context, md);
  std::vector<uint8_t> buffer(4096);
  // The certificate is written at the end of the buffer.
  const int length = mbedtls_x509write_crt_der(&writer.context, buffer.data(), buffer.size(),
                                               mbedtls_ctr_drbg_random, random.generator());
  // The result is the number of bytes written, or a negative library error.
  if (length <= 0) {
    ADD_FAILURE() << "cannot write a certificate: " << length;
    return {};
  }
  // A certificate of 900 bytes, for example, occupies bytes 3196 to 4095 of the 4096, so the last
  // `length` bytes are returned.
  return std::vector<uint8_t>(buffer.end() - length, buffer.end());
}

// Every check applies one profile: signatures with SHA-1 and SHA-224 to SHA-512, any key type
// and curve, RSA keys of at least 2048 bits.
TEST(VerifyCertificateTest, CertificateProfile) {
  // The certificates below are signed with the development CA's key, so they can pass only in a
  // build that embeds that CA.
  FENNRICK_SKIP_UNLESS_DEVELOPMENT_TRUST_ANCHOR();
  PrivateKey rsa2048("game.key");
  ASSERT_EQ(rsa2048.parseResult, 0);
  RandomGenerator random;
  ASSERT_EQ(random.Seed(), 0);
  PrivateKey rsa1024;
  ASSERT_EQ(mbedtls_pk_setup(&rsa1024.context, mbedtls_pk_info_from_type(MBEDTLS_PK_RSA)), 0);
  // 1024 bits lie below the profile's minimum of 2048; 65537 is the public exponent.
  ASSERT_EQ(mbedtls_rsa_gen_key(mbedtls_pk_rsa(rsa1024.context), mbedtls_ctr_drbg_random,
                                random.generator(), 1024, 65537),
            0);
  PrivateKey secp192r1;
  ASSERT_EQ(mbedtls_pk_setup(&secp192r1.context, mbedtls_pk_info_from_type(MBEDTLS_PK_ECKEY)), 0);
  // A 192-bit curve shows that the minimum of 2048 bits applies to RSA keys only.
  ASSERT_EQ(mbedtls_ecp_gen_key(MBEDTLS_ECP_DP_SECP192R1, mbedtls_pk_ec(secp192r1.context),
                                mbedtls_ctr_drbg_random, random.generator()),
            0);

  // The MD5 signature and the short RSA key do not stop the parser. They fail in the check, which
  // sets flags for a refused hash or key; those have no ResultCode of their own, so both cases
  // expect kMbedTlsX509VerifyFailed.
  const struct {
    const char* name;
    mbedtls_md_type_t md;
    mbedtls_pk_context* subjectKey;
    ResultCode expected;
  } kCases[] = {
      {"sha-256, rsa 2048", MBEDTLS_MD_SHA256, &rsa2048.context, kOk},
      {"sha-1 signature", MBEDTLS_MD_SHA1, &rsa2048.context, kOk},
      {"sha-224 signature", MBEDTLS_MD_SHA224, &rsa2048.context, kOk},
      {"sha-512 signature", MBEDTLS_MD_SHA512, &rsa2048.context, kOk},
      {"md5 signature", MBEDTLS_MD_MD5, &rsa2048.context, kMbedTlsX509VerifyFailed},
      {"rsa key of 1024 bits", MBEDTLS_MD_SHA256, &rsa1024.context, kMbedTlsX509VerifyFailed},
      {"ec key on a small curve", MBEDTLS_MD_SHA256, &secp192r1.context, kOk},
  };
  const HashCatalogue catalogue(kProductId);
  for (const auto& c : kCases) {
    const std::vector<uint8_t> certificate = IssueByDevelopmentCa(c.md, *c.subjectKey);
    // Stops here when no certificate could be made, since checking empty bytes would only add a
    // misleading second failure.
    ASSERT_FALSE(certificate.empty()) << c.name;
    Certificate out;
    EXPECT_EQ(catalogue.VerifyCertificate(certificate, nullptr, nullptr, out.context), c.expected)
        << c.name;
  }
}

// The chain certificate is tried only after the game certificate fails against the built-in CA.
TEST(VerifyCertificateTest, ChainCertificate) {
  FENNRICK_SKIP_UNLESS_DEVELOPMENT_TRUST_ANCHOR();
  // An empty vector has to act like a null pointer, both as chain certificate and as CRL.
  const std::vector<uint8_t> kEmpty;
  const std::vector<uint8_t> intermediate = Fixture("intermediate.cer");
  const std::vector<uint8_t> intermediateCrl = Fixture("intermediate.crl");
  const std::vector<uint8_t> game = Fixture("game.cer");
  const std::vector<uint8_t> otherProduct = Fixture("other_product.cer");
  const std::vector<uint8_t> leaf = Fixture("intermediate_leaf.cer");
  // With a chain certificate that fails, the error is that of the chain: other_product.cer carries
  // the wrong name. game.cer as chain passes the built-in check, name included, but cannot act as
  // the leaf's issuer. The leaf is then checked without a name, so only the trust flag remains and
  // the result is kMbedTlsX509VerifyFailed, not a name mismatch.
  const struct {
    const char* name;
    const std::vector<uint8_t>* certificate;
    const std::vector<uint8_t>* chain;
    const std::vector<uint8_t>* crl;
    ResultCode expected;
  } kCases[] = {
      // Not from the built-in CA, and named otherwise: the name flag decides.
      {"leaf without chain", &leaf, nullptr, nullptr, kCertificateCNMismatch},
      {"leaf with empty chain", &leaf, &kEmpty, nullptr, kCertificateCNMismatch},
      {"leaf with empty chain and a crl", &leaf, &kEmpty, &intermediateCrl,
       kCertificateCNMismatch},
      {"leaf through its intermediate", &leaf, &intermediate, nullptr, kOk},
      {"leaf through its intermediate, empty crl", &leaf, &intermediate, &kEmpty, kOk},
      {"leaf revoked by the intermediate's crl", &leaf, &intermediate, &intermediateCrl,
       kCertificateRevoked},
      {"chain fails the built-in check", &leaf, &otherProduct, nullptr, kCertificateCNMismatch},
      {"chain that is no ca", &leaf, &game, nullptr, kMbedTlsX509VerifyFailed},
      {"good certificate ignores the chain", &game, &otherProduct, nullptr, kOk},
  };
  const HashCatalogue catalogue(kProductId);
  for (const auto& c : kCases) {
    Certificate out;
    EXPECT_EQ(catalogue.VerifyCertificate(*c.certificate, c.chain, c.crl, out.context), c.expected)
        << c.name;
    // The output must be empty after a failure on either path, including one where the chain
    // certificate itself was accepted.
    EXPECT_EQ(out.Empty(), c.expected != kOk) << c.name;
  }
}

TEST(VerifyAgainstCaTest, ReturnsLibraryResultAndFlags) {
  const std::vector<uint8_t> ca = Fixture("intermediate.cer");
  const std::vector<uint8_t> crl = Fixture("intermediate.crl");
  const std::vector<uint8_t> leaf = Fixture("intermediate_leaf.cer");
  const std::vector<uint8_t> game = Fixture("game.cer");
  const std::vector<uint8_t> garbage = {0x30, 0x03, 0x02, 0x01};
  Certificate out;
  // Starts with bits set, so the zero expected below shows that the function resets the flags
  // itself.
  uint32_t flags = 0xFFFF;

  // With a null name the leaf passes although nothing states what it should be called.
  EXPECT_EQ(HashCatalogue::VerifyAgainstCa(leaf, nullptr, ca, nullptr, flags, out.context), 0);
  EXPECT_EQ(flags, 0u);
  EXPECT_FALSE(out.Empty());

  // The same context again: the earlier certificate is released, the new result replaces it.
  EXPECT_EQ(HashCatalogue::VerifyAgainstCa(leaf, "IntermediateLeaf", ca, &crl, flags, out.context),
            MBEDTLS_ERR_X509_CERT_VERIFY_FAILED);
  EXPECT_EQ(flags, static_cast<uint32_t>(MBEDTLS_X509_BADCERT_REVOKED));
  EXPECT_TRUE(out.Empty());

  EXPECT_EQ(HashCatalogue::VerifyAgainstCa(game, "OtherName", ca, nullptr, flags, out.context),
            MBEDTLS_ERR_X509_CERT_VERIFY_FAILED);
  // The library collects the flags of a check and does not stop at the first problem, so both must
  // be present.
  EXPECT_EQ(flags, static_cast<uint32_t>(MBEDTLS_X509_BADCERT_NOT_TRUSTED |
                                         MBEDTLS_X509_BADCERT_CN_MISMATCH));

  // Parse failures come back raw and leave the flags at 0.
  EXPECT_NE(HashCatalogue::VerifyAgainstCa(leaf, nullptr, garbage, nullptr, flags, out.context), 0);
  EXPECT_EQ(flags, 0u);
  EXPECT_TRUE(out.Empty());
  // CRL bytes that do not parse fail the whole call; they are not treated like a missing CRL.
  EXPECT_NE(HashCatalogue::VerifyAgainstCa(leaf, nullptr, ca, &garbage, flags, out.context), 0);
  EXPECT_TRUE(out.Empty());
  // An empty vector reaches the parser as length 0, which it refuses as bad input.
  EXPECT_EQ(HashCatalogue::VerifyAgainstCa({}, nullptr, ca, nullptr, flags, out.context),
            MBEDTLS_ERR_X509_BAD_INPUT_DATA);
}

TEST(SignatureTest, SignAndVerify) {
  PrivateKey rsa("game.key");
  PrivateKey ec("ec_game.key");
  PrivateKey unmatched("unmatched.key");
  PrivateKey revoked("revoked.key");
  ASSERT_EQ(rsa.parseResult, 0);
  ASSERT_EQ(ec.parseResult, 0);
  ASSERT_EQ(unmatched.parseResult, 0);
  ASSERT_EQ(revoked.parseResult, 0);

  // Signing needs no CA, so these calls and the size checks come before the skip and run in every
  // build.
  const std::vector<uint8_t> rsaSignature = Sign(rsa);
  const std::vector<uint8_t> ecSignature = Sign(ec);
  EXPECT_EQ(rsaSignature.size(), 256u);  // the modulus size of a 2048-bit key
  // Only an upper bound can be expected: the DER integers in an ECDSA signature vary in length
  // from one signature to the next.
  EXPECT_LE(ecSignature.size(), static_cast<size_t>(MBEDTLS_ECDSA_MAX_SIG_LEN(256)));
  // Verifying checks the signer's certificate against the built-in CA first.
  FENNRICK_SKIP_UNLESS_DEVELOPMENT_TRUST_ANCHOR();

  std::vector<uint8_t> changed = kData;
  // Flips the lowest bit of the 'o' in "catalogue", which makes it an 'n': same length, different
  // hash.
  changed[5] ^= 0x01;
  std::vector<uint8_t> longer = rsaSignature;
  // With 257 bytes the library finds the first 256 valid and then reports the length mismatch.
  // With 255 bytes it gives the ordinary RSA verification failure, so the two wrong lengths end in
  // different codes.
  longer.push_back(0);

  const struct {
    const char* name;
    const std::vector<uint8_t>* data;
    std::vector<uint8_t> signature;
    const char* certificate;
    ResultCode expected;
  } kCases[] = {
      {"rsa", &kData, rsaSignature, "game.cer", kOk},
      {"rsa, one data byte differs", &changed, rsaSignature, "game.cer", kMbedTlsKeyInvalidPubkey},
      {"rsa, signature one byte too long", &kData, longer, "game.cer", kMbedTlsSigLenMismatch},
      {"rsa, signature one byte short", &kData,
       std::vector<uint8_t>(rsaSignature.begin(), rsaSignature.end() - 1), "game.cer",
       kMbedTlsKeyInvalidPubkey},
      {"rsa, key of another certificate", &kData, Sign(unmatched), "game.cer",
       kMbedTlsKeyInvalidPubkey},
      {"ec", &kData, ecSignature, "ec_game.cer", kOk},
      {"ec, one data byte differs", &changed, ecSignature, "ec_game.cer", kMbedTlsGenericError},
      {"certificate fails its check first", &kData, Sign(revoked), "revoked.cer",
       kCertificateRevoked},
  };
  const HashCatalogue catalogue(kProductId);
  for (const auto& c : kCases) {
    // Neither chain nor CRL is passed, so the signer has to be issued by the built-in CA. The
    // revoked certificate is refused before its signature is looked at.
    EXPECT_EQ(catalogue.VerifySignature(c.data->data(), c.data->size(), c.signature.data(),
                                        c.signature.size(), nullptr, nullptr,
                                        Fixture(c.certificate)),
              c.expected)
        << c.name;
  }
}

TEST(SignatureTest, SignatureStaysInsideItsBuffer) {
  PrivateKey rsa("game.key");
  PrivateKey ec("ec_game.key");
  ASSERT_EQ(rsa.parseResult, 0);
  ASSERT_EQ(ec.parseResult, 0);
  // 256 is the modulus size of a 2048-bit key. The capacities in the table are built around these
  // two bounds.
  EXPECT_EQ(MaxSignatureLength(rsa.context), 256u);
  EXPECT_EQ(MaxSignatureLength(ec.context), static_cast<size_t>(MBEDTLS_ECDSA_MAX_SIG_LEN(256)));

  // The bound decides and not the length a signature would have: an ECDSA signature may come out
  // shorter than its bound, yet a capacity one byte below the bound is refused.
  const struct {
    const char* name;
    mbedtls_pk_context* key;
    size_t capacity;
    ResultCode expected;
  } kCases[] = {
      {"rsa, exact fit", &rsa.context, 256, kOk},
      {"rsa, one byte short", &rsa.context, 255, kMbedTlsSigLenMismatch},
      {"ec, bound fits", &ec.context, MaxSignatureLength(ec.context), kOk},
      {"ec, one byte below its bound", &ec.context, MaxSignatureLength(ec.context) - 1,
       kMbedTlsSigLenMismatch},
  };
  for (const auto& c : kCases) {
    // The buffer is larger than the capacity given; nothing may land past the capacity.
    std::vector<uint8_t> buffer(c.capacity + 64, 0xAB);
    // An arbitrary marker: a refused call must leave it in place, a successful one must replace
    // it.
    size_t length = 7;
    // Set up before the call, so that the message logged by a refusal is caught.
    CaptureStdout capture;
    EXPECT_EQ(GenerateCatalogueSignature(c.key, kData.data(), kData.size(), buffer.data(),
                                         c.capacity, &length),
              c.expected)
        << c.name;
    const std::string refusal = "[Err!] The private key's signature can take " +
                                std::to_string(MaxSignatureLength(*c.key)) +
                                " bytes, more than the " + std::to_string(c.capacity) +
                                " bytes of the signature field.\n";
    // A call that succeeds must print nothing at all.
    EXPECT_EQ(capture.Take(), c.expected == kOk ? "" : refusal) << c.name;
    // For a capacity of 255 the buffer has 319 bytes, and bytes 255 to 318 must still hold the
    // fill value.
    for (size_t i = c.capacity; i < buffer.size(); ++i) {
      ASSERT_EQ(buffer[i], 0xAB) << c.name << ": byte " << i << " written";
    }
    if (c.expected == kOk) {
      EXPECT_GT(length, 0u) << c.name;
      EXPECT_LE(length, c.capacity) << c.name;
    } else {
      EXPECT_EQ(length, 7u) << c.name;
      // A refusal happens before the library is called, so even the first byte is untouched.
      EXPECT_EQ(buffer[0], 0xAB) << c.name;
    }
  }
}

TEST(SignatureTest, MissingArgumentsGiveRandomGeneratorError) {
  PrivateKey rsa("game.key");
  ASSERT_EQ(rsa.parseResult, 0);
  uint8_t signature[kCatalogueSignatureFieldSize] = {};
  // An arbitrary marker that must survive each refused call, up to the last check of it below.
  size_t length = 99;
  // This call and the four after it each spoil one argument and keep the rest valid, so each check
  // is exercised by itself.
  EXPECT_EQ(GenerateCatalogueSignature(&rsa.context, kData.data(), 0, signature, sizeof signature,
                                       &length),
            kMbedTlsRandNumGenError);
  EXPECT_EQ(length, 99u);
  EXPECT_EQ(GenerateCatalogueSignature(nullptr, kData.data(), kData.size(), signature,
                                       sizeof signature, &length),
            kMbedTlsRandNumGenError);
  EXPECT_EQ(GenerateCatalogueSignature(&rsa.context, nullptr, kData.size(), signature,
                                       sizeof signature, &length),
            kMbedTlsRandNumGenError);
  EXPECT_EQ(GenerateCatalogueSignature(&rsa.context, kData.data(), kData.size(), nullptr,
                                       sizeof signature, &length),
            kMbedTlsRandNumGenError);
  EXPECT_EQ(GenerateCatalogueSignature(&rsa.context, kData.data(), kData.size(), signature,
                                       sizeof signature, nullptr),
            kMbedTlsRandNumGenError);
  EXPECT_EQ(length, 99u);

  // A key context that holds no key cannot sign.
  PrivateKey empty;
  EXPECT_EQ(GenerateCatalogueSignature(&empty.context, kData.data(), kData.size(), signature,
                                       sizeof signature, &length),
            kMbedTlsGenericError);
}

TEST(SignatureTest, PasswordProtectedKey) {
  PrivateKey withoutPassword("game_encrypted.key");
  // The library tells a missing password from a wrong one; MapPkError gives both the same result.
  EXPECT_EQ(MapPkError(withoutPassword.parseResult), kMbedTlsKeyPasswordError);
  PrivateKey wrongPassword("game_encrypted.key", "not-the-password");
  EXPECT_EQ(MapPkError(wrongPassword.parseResult), kMbedTlsKeyPasswordError);

  PrivateKey key("game_encrypted.key", kKeyPassword);
  ASSERT_EQ(key.parseResult, 0);
  // Signing works in every build; only the verification after it needs the development CA. It
  // succeeds because the decrypted key belongs to game.cer.
  const std::vector<uint8_t> signature = Sign(key);
  FENNRICK_SKIP_UNLESS_DEVELOPMENT_TRUST_ANCHOR();
  const HashCatalogue catalogue(kProductId);
  EXPECT_EQ(catalogue.VerifySignature(kData.data(), kData.size(), signature.data(),
                                      signature.size(), nullptr, nullptr, Fixture("game.cer")),
            kOk);
}

TEST(SignatureTest, VerifyWithCertificateFile) {
  PrivateKey rsa("game.key");
  ASSERT_EQ(rsa.parseResult, 0);
  const std::vector<uint8_t> signature = Sign(rsa);
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(WriteTestFile(dir.Join("empty.cer"), ""));
  const HashCatalogue catalogue(kProductId);
  // Preset contents of the output, which tell a call that left it alone from one that cleared or
  // filled it.
  const std::vector<uint8_t> sentinel = {1, 2, 3};

  // Bad arguments are refused before the output is touched. Unreadable files give the same
  // kCertIOError but leave it empty, so `keepsBytes` tells the two groups apart.
  const struct {
    const char* name;
    std::string path;
    const uint8_t* data;
    size_t dataLength;
    size_t signatureLength;
    ResultCode expected;
    bool keepsBytes;  // the certificate bytes output is left as it was
    bool needsDevelopmentCa = false;
  } kCases[] = {
      {"good", FixturePath("game.cer"), kData.data(), kData.size(), signature.size(), kOk, false,
       true},
      {"other product", FixturePath("other_product.cer"), kData.data(), kData.size(),
       signature.size(), kCertificateCNMismatch, false, true},
      {"signature length 0", FixturePath("game.cer"), kData.data(), kData.size(), 0,
       kCertIOError, true},
      {"empty path", "", kData.data(), kData.size(), signature.size(), kCertIOError, true},
      {"null data", FixturePath("game.cer"), nullptr, kData.size(), signature.size(),
       kCertIOError, true},
      {"data length 0", FixturePath("game.cer"), kData.data(), 0, signature.size(), kCertIOError,
       true},
      {"missing file", dir.Join("missing.cer"), kData.data(), kData.size(), signature.size(),
       kCertIOError, false},
      {"empty file", dir.Join("empty.cer"), kData.data(), kData.size(), signature.size(),
       kCertIOError, false},
      {"FIFO", dir.Join("fifo.cer"), kData.data(), kData.size(), signature.size(), kCertIOError,
       false},
      {"larger than any certificate", dir.Join("huge.cer"), kData.data(), kData.size(),
       signature.size(), kCertIOError, false},
  };
  // The table holds only paths, so the special files may be made after it, as long as they exist
  // before the loop.
  ASSERT_TRUE(testing::MakeFifo(dir.Join("fifo.cer")));
  // One byte over the bound is enough to be refused; a sparse file has that size without filling
  // the disk.
  ASSERT_TRUE(testing::MakeSparseFile(dir.Join("huge.cer"), kMaxCertificateFileSize + 1));
  // Opening a FIFO for reading normally blocks until a writer comes, which would hang the test.
  // The watchdog has to be in place before the loop reaches that case.
  testing::FifoWatchdog watchdog({dir.Join("fifo.cer")});
  const bool developmentCa = testing::EmbedsDevelopmentTrustAnchor();
  int skipped = 0;
  for (const auto& c : kCases) {
    if (c.needsDevelopmentCa && !developmentCa) {
      ++skipped;
      continue;
    }
    // Each case starts from the preset contents again, so one case's output cannot pass for that
    // of the next.
    std::vector<uint8_t> bytes = sentinel;
    EXPECT_EQ(catalogue.VerifySignatureWithCertificateFile(Wide(c.path), c.data, c.dataLength,
                                                           signature.data(), c.signatureLength,
                                                           nullptr, nullptr, bytes),
              c.expected)
        << c.name;
    if (c.keepsBytes) {
      EXPECT_EQ(bytes, sentinel) << c.name;
    } else if (c.expected == kCertIOError) {
      EXPECT_TRUE(bytes.empty()) << c.name;
    } else {
      // Takes the file name after the last slash, "game.cer" for example, to load the expected
      // bytes. This branch also covers the other product's certificate: the bytes are handed out
      // although its check failed.
      EXPECT_EQ(bytes, Fixture(c.path.substr(c.path.rfind('/') + 1))) << c.name;
    }
  }
  watchdog.Stop();
  EXPECT_FALSE(watchdog.Fired()) << "the certificate read blocked on the FIFO";
  if (skipped > 0) {
    GTEST_SKIP() << skipped << " cases skipped: " << testing::DevelopmentTrustAnchorMismatch();
  }
}

// The key file read by the tool itself gives what the library's own file reader gives for every
// regular file, PEM (which the parser needs with its terminating zero), DER, encrypted or not a
// key at all; files that reader would block on or try to load whole are refused as unreadable.
TEST(ParsePrivateKeyFileTest, MatchesTheLibraryReaderAndRefusesSpecialFiles) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  PrivateKey pem("game.key");
  ASSERT_EQ(pem.parseResult, 0);
  unsigned char der[4096];
  // Turns the PEM fixture into DER, so that the same key is read in both forms.
  const int derLength = mbedtls_pk_write_key_der(&pem.context, der, sizeof der);
  ASSERT_GT(derLength, 0);
  // mbedtls_pk_write_key_der writes at the end of the buffer.
  ASSERT_TRUE(WriteTestFile(dir.Join("game.der"),
                            std::string(reinterpret_cast<const char*>(der) + sizeof der - derLength,
                                        static_cast<size_t>(derLength))));
  ASSERT_TRUE(WriteTestFile(dir.Join("empty.key"), ""));
  ASSERT_TRUE(WriteTestFile(dir.Join("text.key"), "not a key"));
  const std::string pemText = ReadTestFile(FixturePath("game.key"));
  // The search for the PEM header stops at the leading zero byte, so this file is handled as DER
  // although PEM text follows. The library's reader must come to the same result.
  ASSERT_TRUE(WriteTestFile(dir.Join("zero-then-pem.key"), std::string(1, '\0') + pemText));

  const std::string regularFiles[] = {
      FixturePath("game.key"),           FixturePath("ec_game.key"),
      FixturePath("game_encrypted.key"), FixturePath("game.cer"),
      dir.Join("game.der"),              dir.Join("empty.key"),
      dir.Join("text.key"),              dir.Join("zero-then-pem.key"),
      dir.Join("missing.key"),
  };
  for (const std::string& path : regularFiles) {
    SCOPED_TRACE(path);
    mbedtls_pk_context library;
    mbedtls_pk_context ours;
    // Both contexts are initialised before parsing, so freeing them below is valid for files that
    // fail to parse as well.
    mbedtls_pk_init(&library);
    mbedtls_pk_init(&ours);
    // The library's own result is the expected value, so the files that hold no usable key need no
    // error codes written down here.
    const int expected = mbedtls_pk_parse_keyfile(&library, path.c_str(), nullptr);
    EXPECT_EQ(ParsePrivateKeyFile(ours, path.c_str()), expected);
    if (expected == 0) {
      // Compares the public part of the first key with the private part of the second, so a match
      // shows more than two successful parses.
      EXPECT_EQ(mbedtls_pk_check_pair(&library, &ours), 0) << "the same key";
    }
    mbedtls_pk_free(&library);
    mbedtls_pk_free(&ours);
  }

  ASSERT_TRUE(testing::MakeFifo(dir.Join("fifo.key")));
  ASSERT_TRUE(std::filesystem::create_directory(dir.Join("folder.key")));
  // Exceeds the bound by one byte, the smallest size that must be refused.
  ASSERT_TRUE(testing::MakeSparseFile(dir.Join("huge.key"), kMaxPrivateKeyFileSize + 1));
  for (const std::string& path : {dir.Join("fifo.key"), dir.Join("folder.key"),
                                  dir.Join("huge.key")}) {
    SCOPED_TRACE(path);
    // Watches the FIFO on each pass, though only the first path can block on it.
    testing::FifoWatchdog watchdog({dir.Join("fifo.key")});
    mbedtls_pk_context key;
    mbedtls_pk_init(&key);
    // One code stands for a failed open, a file over the bound and a failed read, so the three
    // kinds of file look alike to the caller.
    EXPECT_EQ(ParsePrivateKeyFile(key, path.c_str()), MBEDTLS_ERR_PK_FILE_IO_ERROR);
    mbedtls_pk_free(&key);
    watchdog.Stop();
    EXPECT_FALSE(watchdog.Fired()) << "the key read blocked on the FIFO";
  }
}

TEST(JoinNameValuesTest, KeepsKnownAttributesWithValues) {
  // OIDs in DER content form: commonName 2.5.4.3, organizationalUnitName 2.5.4.11, and 1.2.3.4,
  // which has no short name.
  static const unsigned char kCn[] = {0x55, 0x04, 0x03};
  static const unsigned char kOu[] = {0x55, 0x04, 0x0B};
  static const unsigned char kUnknown[] = {0x2A, 0x03, 0x04};
  // The array includes a terminating zero, but the lengths passed below (4, 7 and 6) leave it out,
  // as values in a parsed certificate carry none.
  static const unsigned char kCnValue[] = "Game";
  static const unsigned char kOuValue[] = "Release";
  static const unsigned char kUnknownValue[] = "Hidden";
  // Builds one list entry that borrows the static arrays and owns nothing, so it must not be given
  // to the library's free functions. The value initialisation leaves `next` null, which ends the
  // list. The casts are needed because the library's structure has non-const pointers; nothing
  // writes through them.
  auto make = [](const unsigned char* oid, size_t oidLength, const unsigned char* value,
                 size_t valueLength) {
    mbedtls_x509_name name{};
    name.oid.tag = MBEDTLS_ASN1_OID;
    name.oid.p = const_cast<unsigned char*>(oid);
    name.oid.len = oidLength;
    name.val.tag = MBEDTLS_ASN1_UTF8_STRING;
    name.val.p = const_cast<unsigned char*>(value);
    name.val.len = valueLength;
    return name;
  };
  mbedtls_x509_name cn = make(kCn, sizeof kCn, kCnValue, 4);
  mbedtls_x509_name unknown = make(kUnknown, sizeof kUnknown, kUnknownValue, 6);
  mbedtls_x509_name ou = make(kOu, sizeof kOu, kOuValue, 7);
  mbedtls_x509_name noValue = make(kOu, sizeof kOu, nullptr, 0);
  mbedtls_x509_name noType = make(nullptr, 0, kUnknownValue, 6);
  // Gives the order cn, unknown, ou, noValue, noType, so the entry without a short name stands
  // between two that are kept.
  cn.next = &unknown;
  unknown.next = &ou;
  ou.next = &noValue;
  noValue.next = &noType;

  // The dropped middle entry must not leave a second separator behind.
  EXPECT_EQ(JoinNameValues(&cn), "Game, Release");
  // A list that begins with a dropped entry must not begin with a separator.
  EXPECT_EQ(JoinNameValues(&unknown), "Release");
  EXPECT_EQ(JoinNameValues(&noValue), "");
  EXPECT_EQ(JoinNameValues(nullptr), "");

  Certificate parsed;
  const std::vector<uint8_t> game = Fixture("game.cer");
  ASSERT_EQ(mbedtls_x509_crt_parse_der(&parsed.context, game.data(), game.size()), 0);
  // The values follow their order in the certificate, with the organisation before the common
  // name.
  EXPECT_EQ(JoinNameValues(&parsed.context.subject), "Fennrick Test Studio, FennrickTestGame");
  EXPECT_EQ(JoinNameValues(&parsed.context.issuer),
            "Fennrick Development, Fennrick Development CA");
}

// A change to the members or padding of CatalogueEntryRecord that alters its size shows up here.
TEST(EntryRecordSizeTest, IsTheRecordSize) { EXPECT_EQ(GetEntryRecordSize(), 528u); }

}  // namespace
}  // namespace fennrick
