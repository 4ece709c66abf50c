#include "catalogue/certificate_checks.h"

#include <mbedtls/ecdsa.h>
#include <mbedtls/error.h>
#include <mbedtls/md.h>
#include <mbedtls/oid.h>
#include <mbedtls/platform_util.h>
#include <mbedtls/rsa.h>
#include <mbedtls/sha256.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_format.h"
#include "catalogue/mbedtls_holders.h"
#include "catalogue/trust_anchor.h"
#include "platform/file_system.h"
#include "platform/log.h"

namespace fennrick {

// Each hash becomes one bit of the mask. A hash without its bit, such as MD5, fails the check with
// a flag that MapX509Error has no own code for, so it ends as kMbedTlsX509VerifyFailed.
const mbedtls_x509_crt_profile kCertificateProfile = {
    MBEDTLS_X509_ID_FLAG(MBEDTLS_MD_SHA1) | MBEDTLS_X509_ID_FLAG(MBEDTLS_MD_RIPEMD160) |
        MBEDTLS_X509_ID_FLAG(MBEDTLS_MD_SHA224) | MBEDTLS_X509_ID_FLAG(MBEDTLS_MD_SHA256) |
        MBEDTLS_X509_ID_FLAG(MBEDTLS_MD_SHA384) | MBEDTLS_X509_ID_FLAG(MBEDTLS_MD_SHA512),
    0xFFFFFFF,  // any public-key type
    0xFFFFFFF,  // any curve
    2048,       // smallest RSA key, in bits
};

namespace {

// The number of bytes to hand a parser of the library for `length` bytes of a file at `bytes`,
// which the caller has followed with one zero byte: as the library's own file reader does, text
// holding "-----BEGIN " (the search stops at the first zero byte) is passed with that zero,
// which PEM parsing needs, and anything else without it.
size_t ParsedLength(const uint8_t* bytes, size_t length) {
  const bool pem = std::strstr(reinterpret_cast<const char*>(bytes), "-----BEGIN ") != nullptr;
  // 100 bytes of PEM text go in as 101 and 100 bytes of DER as 100; the PEM branch of the parsers
  // requires the last byte counted to be zero.
  return pem ? length + 1 : length;
}

// The white space that may stand around the blocks of a PEM file.
bool IsPemSpace(uint8_t byte) {
  return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n';
}

bool StartsWith(const uint8_t* at, const uint8_t* end, std::string_view text) {
  return static_cast<size_t>(end - at) >= text.size() &&
         std::equal(text.begin(), text.end(), at);
}

// How every PEM block begins; a CRL file that does not begin so, after white space, is DER.
constexpr std::string_view kPemDashes = "-----";
// Zero-terminated, as the PEM reader takes them.
constexpr std::string_view kCrlPemHeader = "-----BEGIN X509 CRL-----";
constexpr std::string_view kCrlPemFooter = "-----END X509 CRL-----";

// Whether `length` bytes at `der` are one DER CRL and nothing after it (the library refuses a
// CRL whose outer length does not reach the end): 0, else the library's result.
int CheckDerCrl(const uint8_t* der, size_t length) {
  CrlContext crl;
  return mbedtls_x509_crl_parse_der(&crl.get(), der, length);
}

}  // namespace

int ParsePrivateKeyFile(mbedtls_pk_context& key, const char* path) {
  InputFile file;
  if (!file.Open(path) || file.GetSize() > kMaxPrivateKeyFileSize) {
    return MBEDTLS_ERR_PK_FILE_IO_ERROR;
  }
  // One byte more for the zero that ends PEM text.
  size_t length = static_cast<size_t>(file.GetSize());
  std::vector<uint8_t> bytes(length + 1, 0);
  if (!file.ReadExactly(bytes.data(), length)) {
    // A failed read may already have put part of the key into the buffer, so this path wipes it
    // too.
    mbedtls_platform_zeroize(bytes.data(), bytes.size());
    return MBEDTLS_ERR_PK_FILE_IO_ERROR;
  }
  length = ParsedLength(bytes.data(), length);
  // No password is given, so an encrypted key ends in a password error here.
  const int result = mbedtls_pk_parse_key(&key, bytes.data(), length, nullptr, 0);
  // Covers the whole vector, not just the length parsed. A plain memset just before the vector is
  // freed could be optimised away.
  mbedtls_platform_zeroize(bytes.data(), bytes.size());
  return result;
}

int CheckCrlBytes(const std::vector<uint8_t>& bytes) {
  const uint8_t* const end = bytes.data() + bytes.size();
  const uint8_t* at = std::find_if_not(bytes.data(), end, IsPemSpace);
  if (!StartsWith(at, end, kPemDashes)) return CheckDerCrl(bytes.data(), bytes.size());
  // PEM: "X509 CRL" blocks and white space, nothing else. The library's own reader would skip
  // whatever stands before a block, a private key or a certificate included.
  do {
    if (!StartsWith(at, end, kCrlPemHeader)) return MBEDTLS_ERR_X509_INVALID_FORMAT;
    const uint8_t* const footer =
        std::search(at, end, kCrlPemFooter.begin(), kCrlPemFooter.end());
    if (footer == end) return MBEDTLS_ERR_PEM_NO_HEADER_FOOTER_PRESENT;
    const uint8_t* const blockEnd = footer + kCrlPemFooter.size();
    // The block alone, with the terminating zero that the PEM reader needs.
    std::vector<uint8_t> block(at, blockEnd);
    block.push_back(0);
    PemContext pem;
    size_t used = 0;
    int result = mbedtls_pem_read_buffer(&pem.get(), kCrlPemHeader.data(), kCrlPemFooter.data(),
                                         block.data(), nullptr, 0, &used);
    if (result == 0) result = CheckDerCrl(pem.get().buf, pem.get().buflen);
    if (result != 0) return result;
    at = std::find_if_not(blockEnd, end, IsPemSpace);
  } while (at != end);
  return 0;
}

std::string MbedTlsErrorText(int result) {
  char text[256];
  mbedtls_strerror(result, text, sizeof text);
  return text;
}

size_t MaxSignatureLength(const mbedtls_pk_context& key) {
  // RSA signatures have the size of the modulus, 256 bytes for 2048 bits. An ECDSA signature is
  // DER of varying length, so its bound follows from the key's bits: for 256 bits 2 + 2 * (2 + 33)
  // = 72 bytes.
  switch (mbedtls_pk_get_type(&key)) {
    case MBEDTLS_PK_RSA:
    case MBEDTLS_PK_RSA_ALT:
    case MBEDTLS_PK_RSASSA_PSS:
      return mbedtls_pk_get_len(&key);
    case MBEDTLS_PK_ECKEY:
    case MBEDTLS_PK_ECKEY_DH:
    case MBEDTLS_PK_ECDSA:
      return MBEDTLS_ECDSA_MAX_SIG_LEN(mbedtls_pk_get_bitlen(&key));
    default:
      return MBEDTLS_PK_SIGNATURE_MAX_SIZE;
  }
}

ResultCode GenerateCatalogueSignature(mbedtls_pk_context* key, const uint8_t* data,
                                      size_t dataLength, uint8_t* signature,
                                      size_t signatureCapacity, size_t* signatureLength) {
  RandomGenerator random;
  if (key == nullptr || data == nullptr || signature == nullptr || signatureLength == nullptr ||
      dataLength == 0) {
    return kMbedTlsRandNumGenError;
  }
  const size_t largestSignature = MaxSignatureLength(*key);
  if (largestSignature > signatureCapacity) {
    Log(1, "The private key's signature can take %zu bytes, more than the %zu bytes of the "
           "signature field.\n",
        largestSignature, signatureCapacity);
    return kMbedTlsSigLenMismatch;
  }
  // Seeding follows the refusals above, so a refused call gathers no entropy, and it precedes the
  // reset below, so a failed seeding leaves `*signatureLength` alone as well.
  if (random.Seed() != 0) return kMbedTlsRandNumGenError;

  *signatureLength = 0;
  unsigned char hash[kSha256DigestSize];
  // The last argument 0 selects SHA-256; 1 would give SHA-224.
  if (mbedtls_sha256_ret(data, dataLength, hash, 0) != 0) return kMbedTlsGenericError;
  return MapPkError(mbedtls_pk_sign(key, MBEDTLS_MD_SHA256, hash, sizeof hash, signature,
                                    signatureLength, mbedtls_ctr_drbg_random, random.generator()));
}

// Checks one certificate against one CA and returns the library's raw result. `certificateOut`
// must be initialised on entry, since it is freed first; it holds the certificate on success and
// is empty on failure. `flags` explains the result only when that is
// MBEDTLS_ERR_X509_CERT_VERIFY_FAILED.
int HashCatalogue::VerifyAgainstCa(const std::vector<uint8_t>& certificate,
                                   const char* expectedCommonName,
                                   const std::vector<uint8_t>& caCertificate,
                                   const std::vector<uint8_t>* crl, uint32_t& flags,
                                   mbedtls_x509_crt& certificateOut) {
  const bool hasCrl = crl != nullptr && !crl->empty();
  flags = 0;
  // Releases whatever the caller's context held; a freed context equals an initialised one.
  mbedtls_x509_crt_free(&certificateOut);
  mbedtls_x509_crt_init(&certificateOut);

  // The library copies the DER bytes, so `certificateOut` does not depend on the vector
  // afterwards.
  int result = mbedtls_x509_crt_parse_der(&certificateOut, certificate.data(), certificate.size());
  if (result == 0) {
    CertificateContext ca;
    result = mbedtls_x509_crt_parse_der(&ca.get(), caCertificate.data(), caCertificate.size());
    if (result == 0) {
      // Without a CRL the empty context goes to the check: it revokes nothing.
      CrlContext revocations;
      if (hasCrl) result = mbedtls_x509_crl_parse_der(&revocations.get(), crl->data(), crl->size());
      if (result == 0) {
        // A null `expectedCommonName` skips the name check.
        result = mbedtls_x509_crt_verify_with_profile(&certificateOut, &ca.get(), &revocations.get(),
                                                      &kCertificateProfile, expectedCommonName,
                                                      &flags, nullptr, nullptr);
      }
    }
  }
  if (result != 0) mbedtls_x509_crt_free(&certificateOut);
  return result;
}

ResultCode HashCatalogue::VerifyCertificate(const std::vector<uint8_t>& certificate,
                                            const std::vector<uint8_t>* chainCertificate,
                                            const std::vector<uint8_t>* crl,
                                            mbedtls_x509_crt& certificateOut) const {
  const bool hasChain = chainCertificate != nullptr && !chainCertificate->empty();
  uint32_t flags = 0;
  const std::vector<uint8_t> builtInCrl(kBuiltInCrl, kBuiltInCrl + kBuiltInCrlSize);
  const std::vector<uint8_t> builtInCa(kBuiltInCaCertificate,
                                       kBuiltInCaCertificate + kBuiltInCaCertificateSize);

  // The built-in CA goes first: a certificate it accepts passes without a look at the chain
  // certificate. The caller's `crl` has no part in this check, which uses the built-in one.
  int result =
      VerifyAgainstCa(certificate, productId.c_str(), builtInCa, &builtInCrl, flags, certificateOut);
  if (result != 0 && hasChain) {
    // The chain certificate stands in for the built-in CA: it must itself pass the full check,
    // then the game certificate is checked against it alone, under the caller's CRL.
    CertificateContext chain;
    // The chain certificate has to carry the product id as its name; the certificate below it is
    // then checked without a name.
    result = VerifyAgainstCa(*chainCertificate, productId.c_str(), builtInCa, &builtInCrl, flags,
                             chain.get());
    if (result == 0) {
      result = VerifyAgainstCa(certificate, nullptr, *chainCertificate, crl, flags, certificateOut);
    }
  }
  // Each VerifyAgainstCa call resets `flags`, so the code describes the last check made. If the
  // chain certificate fails, its error is reported and not the first one.
  return MapX509Error(result, flags);
}

ResultCode HashCatalogue::VerifySignature(const uint8_t* data, size_t dataLength,
                                          const uint8_t* signature, size_t signatureLength,
                                          const std::vector<uint8_t>* chainCertificate,
                                          const std::vector<uint8_t>* crl,
                                          const std::vector<uint8_t>& certificate) const {
  CertificateContext signer;
  const ResultCode checked = VerifyCertificate(certificate, chainCertificate, crl, signer.get());
  if (checked != kOk) return checked;

  unsigned char hash[kSha256DigestSize];
  if (mbedtls_sha256_ret(data, dataLength, hash, 0) != 0) return kMbedTlsGenericError;
  // The public key lives inside `signer`, which therefore has to stay alive until this call
  // returns.
  return MapPkError(mbedtls_pk_verify(&signer.get().pk, MBEDTLS_MD_SHA256, hash, sizeof hash,
                                      signature, signatureLength));
}

ResultCode HashCatalogue::VerifySignatureWithCertificateFile(
    const std::wstring& certificatePath, const uint8_t* data, size_t dataLength,
    const uint8_t* signature, size_t signatureLength, const std::vector<uint8_t>* chainCertificate,
    const std::vector<uint8_t>* crl, std::vector<uint8_t>& certificateBytes) const {
  // These refusals come before the clearing below, so they leave the caller's `certificateBytes`
  // as they were.
  if (certificatePath.empty() || data == nullptr || dataLength == 0 || signature == nullptr ||
      signatureLength == 0) {
    return kCertIOError;
  }
  certificateBytes.clear();
  if (ReadBoundedFile(certificatePath.c_str(), kMaxCertificateFileSize, certificateBytes) !=
      BoundedReadResult::kRead) {
    return kCertIOError;
  }
  // The bytes read stay in `certificateBytes` even when the verification fails.
  return VerifySignature(data, dataLength, signature, signatureLength, chainCertificate, crl,
                         certificateBytes);
}

ResultCode MapPkError(int32_t result) {
  if (result >= 0) return kOk;
  switch (result) {
    case MBEDTLS_ERR_PK_FILE_IO_ERROR: return kMbedTlsFileIOError;
    case MBEDTLS_ERR_PK_KEY_INVALID_VERSION: return kMbedTlsKeyVersionError;
    case MBEDTLS_ERR_PK_KEY_INVALID_FORMAT: return kMbedTlsKeyFormatError;
    case MBEDTLS_ERR_PK_PASSWORD_REQUIRED:
    case MBEDTLS_ERR_PK_PASSWORD_MISMATCH: return kMbedTlsKeyPasswordError;
    case MBEDTLS_ERR_PK_INVALID_PUBKEY:
    // A wrong RSA signature is thus reported as an invalid public key. The ECDSA counterpart,
    // MBEDTLS_ERR_ECP_VERIFY_FAILED, has no case and becomes kMbedTlsGenericError.
    case MBEDTLS_ERR_RSA_VERIFY_FAILED: return kMbedTlsKeyInvalidPubkey;
    case MBEDTLS_ERR_PK_SIG_LEN_MISMATCH: return kMbedTlsSigLenMismatch;
    default: return kMbedTlsGenericError;
  }
}

ResultCode MapX509Error(int32_t result, uint32_t flags) {
  switch (result) {
    case 0: return kOk;
    case MBEDTLS_ERR_X509_INVALID_VERSION:
    case MBEDTLS_ERR_X509_UNKNOWN_VERSION:
    case MBEDTLS_ERR_X509_UNKNOWN_SIG_ALG: return kMbedTlsX509VersionError;
    case MBEDTLS_ERR_X509_INVALID_FORMAT:
    case MBEDTLS_ERR_X509_INVALID_SERIAL:
    case MBEDTLS_ERR_X509_INVALID_ALG:
    case MBEDTLS_ERR_X509_CERT_UNKNOWN_FORMAT:
    case MBEDTLS_ERR_X509_BAD_INPUT_DATA: return kMbedTlsX509FormatError;
    case MBEDTLS_ERR_X509_SIG_MISMATCH: return kMbedTlsX509SigMismatch;
    case MBEDTLS_ERR_X509_CERT_VERIFY_FAILED:
      // The first flag set decides, in this order.
      if (flags & MBEDTLS_X509_BADCERT_EXPIRED) return kCertificateExpired;
      if (flags & MBEDTLS_X509_BADCERT_REVOKED) return kCertificateRevoked;
      if (flags & MBEDTLS_X509_BADCERT_CN_MISMATCH) return kCertificateCNMismatch;
      if (flags & MBEDTLS_X509_BADCRL_NOT_TRUSTED) return kCertificateRLInvalid;
      if (flags & MBEDTLS_X509_BADCRL_EXPIRED) return kCertificateRLExpired;
      // Reached for an untrusted issuer, or a hash or key the profile refuses, when none of the
      // flags above is set.
      return kMbedTlsX509VerifyFailed;
    // Parsers may add an ASN.1 code to an X.509 code: -0x2180 and -0x62 give -0x21E2, which equals
    // no case and ends here.
    default: return kMbedTlsGenericError;
  }
}

std::string JoinNameValues(const mbedtls_x509_name* name) {
  std::string text;
  for (const mbedtls_x509_name* entry = name; entry != nullptr; entry = entry->next) {
    const char* shortName = nullptr;
    if (entry->oid.p == nullptr || entry->val.p == nullptr) continue;
    if (mbedtls_oid_get_attr_short_name(&entry->oid, &shortName) != 0) continue;
    // Tested on the text and not on the position, so skipped entries leave no stray separator.
    if (!text.empty()) text += ", ";
    // The length is passed because the library's values are not zero-terminated.
    text.append(reinterpret_cast<const char*>(entry->val.p), entry->val.len);
  }
  return text;
}

size_t GetEntryRecordSize() { return sizeof(CatalogueEntryRecord); }

}  // namespace fennrick
