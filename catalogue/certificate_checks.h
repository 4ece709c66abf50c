// Public-key work of the catalogue engine: reading the private key, signing a catalogue, the
// certificate profile of every certificate check, the bounds of key-material files, and the
// mapping of mbedTLS results to ResultCode values. The certificate and signature checks
// themselves are members of HashCatalogue (catalogue/catalogue.h).
#ifndef FENNRICK_CATALOGUE_CERTIFICATE_CHECKS_H_
#define FENNRICK_CATALOGUE_CERTIFICATE_CHECKS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <mbedtls/pk.h>
#include <mbedtls/x509.h>
#include <mbedtls/x509_crt.h>

#include "platform/result_code.h"

namespace fennrick {

// The one profile every certificate check uses (catalogue and runtime configuration alike):
// signatures with SHA-1, RIPEMD-160 or SHA-224 to SHA-512, any public-key type, any curve, RSA
// keys of at least 2048 bits. This is the library's former default profile; its current one
// refuses SHA-1 and RIPEMD-160 signatures, which certificates in use may still carry.
extern const mbedtls_x509_crt_profile kCertificateProfile;

// The largest files taken in as key material; a larger file is refused before anything is
// allocated for it, as one that cannot be read. Each bound is far above what its kind needs in
// practice: a certificate or a key of the largest RSA size is a few KiB in DER or PEM form, and
// a CRL grows with the certificates it revokes, at some 40 bytes each, while its bytes must
// still fit the catalogue's CRL block.
inline constexpr uint64_t kMaxCertificateFileSize = 1024 * 1024;
inline constexpr uint64_t kMaxPrivateKeyFileSize = 1024 * 1024;
inline constexpr uint64_t kMaxCrlFileSize = 64 * 1024 * 1024;

// mbedtls_pk_parse_keyfile without a password, with the file read as InputFile reads it: without
// blocking, only a regular file, and at most kMaxPrivateKeyFileSize bytes. Returns what the
// library would: MBEDTLS_ERR_PK_FILE_IO_ERROR for a file that cannot be opened or read (anything
// but a regular file, and a file over the bound, included), else the result of
// mbedtls_pk_parse_key on the bytes, which are wiped afterwards. As the library's own reader
// does, text holding "-----BEGIN " is passed with its terminating zero, which PEM parsing needs.
int ParsePrivateKeyFile(mbedtls_pk_context& key, const char* path);

// Whether the bytes of a CRL file hold CRLs and nothing else: one DER CRL with no byte after it,
// or PEM text of one or more "X509 CRL" blocks with only white space (space, tab, CR, LF)
// before, between and after them. Returns 0 when they do, else a result of the library that
// says why (MBEDTLS_ERR_X509_INVALID_FORMAT for text outside the blocks). The bytes themselves
// are not changed and nothing is checked beyond their form.
int CheckCrlBytes(const std::vector<uint8_t>& bytes);

// The library's own description of one of its error results, for messages.
std::string MbedTlsErrorText(int result);

// The largest signature, in bytes, that mbedtls_pk_sign can write with `key`: the modulus size
// for RSA, the DER bound for ECDSA, MBEDTLS_PK_SIGNATURE_MAX_SIZE for any other key. Signing
// code refuses a key whose bound exceeds its buffer, since mbedtls_pk_sign takes no buffer size.
size_t MaxSignatureLength(const mbedtls_pk_context& key);

// Signs the SHA-256 of `dataLength` bytes at `data` with `key` (PKCS#1 v1.5 for RSA) into
// `signature`, which holds `signatureCapacity` bytes, and sets `*signatureLength` to the bytes
// written. A fresh CTR-DRBG seeded from the entropy collector supplies the randomness.
// Results: kMbedTlsRandNumGenError for a null argument, a `dataLength` of 0 (both leave
// `*signatureLength` as it was) or a failed seeding; kMbedTlsSigLenMismatch, logged, for a key
// whose signature could exceed `signatureCapacity` (nothing is written); else MapPkError of the
// signing. The catalogue writer passes the header's signature field and its size.
ResultCode GenerateCatalogueSignature(mbedtls_pk_context* key, const uint8_t* data,
                                      size_t dataLength, uint8_t* signature,
                                      size_t signatureCapacity, size_t* signatureLength);

// The ResultCode of a public-key or RSA result: kOk for 0 or more, 13 to 18 for the key-file,
// key-format, password, public-key, RSA-verification and signature-length codes, else
// kMbedTlsGenericError. Exact values only: a sum of codes maps to kMbedTlsGenericError.
ResultCode MapPkError(int32_t result);

// The ResultCode of an X.509 result: kOk for 0 whatever the flags; for
// MBEDTLS_ERR_X509_CERT_VERIFY_FAILED the first of the flags expired, revoked, name mismatch,
// CRL not trusted, CRL expired that is set (30, 32, 31, 33, 34), else kMbedTlsX509VerifyFailed;
// 19 to 21 for version, format and signature codes; anything else kMbedTlsGenericError.
ResultCode MapX509Error(int32_t result, uint32_t flags);

// The values of an X.509 name list (a certificate's subject or issuer) joined by ", ", keeping
// only entries with a value and an attribute type the library has a short name for. The values
// are copied byte for byte; an empty list gives an empty text.
std::string JoinNameValues(const mbedtls_x509_name* name);

// The size in bytes of one CatalogueEntryRecord (528).
size_t GetEntryRecordSize();

}  // namespace fennrick

#endif  // FENNRICK_CATALOGUE_CERTIFICATE_CHECKS_H_
