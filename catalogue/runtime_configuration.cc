/*
 * Builds, prints and verifies the 1108-byte client settings file and checks certificates against
 * the built-in CA and CRL. WriteFile lays the record into a zeroed image, signs it, fills in
 * signature and length, scrambles the whole and hands it to the atomic writer. VerifyFile goes the
 * other way: unscramble, take the signature out, zero its range, then hash and compare. Both
 * readers work in the caller's buffer, so a second reading needs a fresh copy of the file's bytes.
 */
#include "catalogue/runtime_configuration.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/md.h>
#include <mbedtls/sha256.h>

#include <array>
#include <cstring>

#include "catalogue/catalogue_format.h"
#include "catalogue/certificate_checks.h"
#include "catalogue/mbedtls_holders.h"
#include "catalogue/trust_anchor.h"
#include "platform/atomic_file.h"
#include "platform/log.h"
#include "platform/message_text.h"

namespace fennrick {

namespace {

constexpr size_t kSha256Size = 32;

// The file's u32 fields, read and written without unaligned access.
uint32_t ReadU32(const uint8_t* at) {
  // memcpy keeps the host's byte order, so the file's little-endian layout rests on a
  // little-endian host.
  uint32_t value;
  memcpy(&value, at, sizeof value);
  return value;
}

void WriteU32(uint8_t* at, uint32_t value) { memcpy(at, &value, sizeof value); }

}  // namespace

void ScrambleBytes(std::span<uint8_t> bytes) {
  const size_t n = bytes.size();
  for (size_t i = 0; i < n; ++i) {
    // The forward walk has not reached bytes[i + 1] yet, so its plain value goes in. 01 02 03
    // becomes 03 A2 3D: 01+02+0, 02+03+9D, and 03+0+13A cut to its low byte.
    const uint8_t next = i + 1 < n ? bytes[i + 1] : 0;
    bytes[i] = static_cast<uint8_t>(bytes[i] + next + kScrambleMultiplier * i);
  }
}

void UnscrambleBytes(std::span<uint8_t> bytes) {
  const size_t n = bytes.size();
  if (n < 2) return;
  // Backward, so that bytes[i + 1] is plain again before it is taken off: 3D-0-13A gives 03, then
  // A2-03-9D gives 02. The test comes before the decrement, so index 0 is still handled. One
  // changed stored byte therefore changes its own plain byte and all those before it.
  for (size_t i = n; i-- > 0;) {
    const uint8_t next = i + 1 < n ? bytes[i + 1] : 0;
    bytes[i] = static_cast<uint8_t>(bytes[i] - next - kScrambleMultiplier * i);
  }
}

bool GenerateRsaSignature(mbedtls_pk_context* key, const uint8_t* data, size_t dataLength,
                          uint8_t* signature, size_t signatureCapacity, size_t* signatureLength) {
  if (key == nullptr || data == nullptr || signature == nullptr || signatureLength == nullptr) {
    Log(1, "Called with invalid parameters.\n");
    return false;
  }
  return GenerateRsaSignatureUnchecked(key, data, dataLength, signature, signatureCapacity,
                                       signatureLength);
}

bool GenerateRsaSignatureUnchecked(mbedtls_pk_context* key, const uint8_t* data,
                                   size_t dataLength, uint8_t* signature,
                                   size_t signatureCapacity, size_t* signatureLength) {
  *signatureLength = 0;
  // WriteFile passes a signature field that lies inside `data`, so what is written here gets
  // hashed; it has to be the zero that VerifyFile puts back. A refused key leaves this byte
  // cleared too.
  if (signatureCapacity > 0) signature[0] = 0;
  // mbedtls_pk_sign is not told the buffer's size, so a key that may sign longer is refused.
  const size_t largestSignature = MaxSignatureLength(*key);
  if (largestSignature > signatureCapacity) {
    Log(1,
        "The private key's signature can take %zu bytes, more than the %zu bytes of the "
        "signature field.\n",
        largestSignature, signatureCapacity);
    return false;
  }

  RandomGenerator random;
  if (random.Seed() != 0) return false;
  unsigned char hash[kSha256Size];
  // Hashed before mbedtls_pk_sign writes, since `signature` may overlap `data`. The last argument
  // 0 selects SHA-256, not SHA-224.
  if (mbedtls_sha256_ret(data, dataLength, hash, 0) != 0) return false;
  return mbedtls_pk_sign(key, MBEDTLS_MD_SHA256, hash, sizeof hash, signature, signatureLength,
                         mbedtls_ctr_drbg_random, random.generator()) == 0;
}

RuntimeConfiguration::RuntimeConfiguration()
    : crl(kBuiltInCrl, kBuiltInCrl + kBuiltInCrlSize),
      caCertificate(kBuiltInCaCertificate, kBuiltInCaCertificate + kBuiltInCaCertificateSize) {
  ClearClientConfiguration(clientConfiguration);
}

RuntimeConfiguration::~RuntimeConfiguration() = default;

bool RuntimeConfiguration::Load(const ConfigFile& configFile) {
  return ReadRuntimeConfigurationSection(clientConfiguration, configFile);
}

bool RuntimeConfiguration::VerifyCertificate(mbedtls_x509_crt& certificate,
                                             const std::string& productId) const {
  CertificateContext ca;
  int result = mbedtls_x509_crt_parse_der(&ca.get(), caCertificate.data(), caCertificate.size());
  if (result != 0) {
    // mbedTLS errors are negative, so the cast prints them with leading F digits: -0x2180 shows as
    // FFFFDE80.
    Log(1, "Parsing embedded CA certificate failed with %X\n", static_cast<uint32_t>(result));
    return false;
  }
  CrlContext revocations;
  result = mbedtls_x509_crl_parse_der(&revocations.get(), crl.data(), crl.size());
  if (result != 0) {
    Log(1, "Parsing embedded CRL failed with %X\n", static_cast<uint32_t>(result));
    return false;
  }
  uint32_t flags = 0;
  // The call needs `flags` as an output, but only the result decides, so the log does not say
  // which check failed. The two nulls leave out the per-certificate callback and its argument.
  result = mbedtls_x509_crt_verify_with_profile(&certificate, &ca.get(), &revocations.get(),
                                                &kCertificateProfile, productId.c_str(), &flags,
                                                nullptr, nullptr);
  if (result != 0) {
    Log(1, "Failed to verify the certificate for product ID: %s\n", ShowBytes(productId).c_str());
    return false;
  }
  Log(3, "Successfully verified the certificate for product ID: %s\n",
      ShowBytes(productId).c_str());
  return true;
}

ResultCode RuntimeConfiguration::WriteFile(mbedtls_pk_context& privateKey,
                                           const std::string& outputFolder) const {
  // The braces zero the array; without them the signature range would hold indeterminate bytes,
  // and the hash would differ from the one VerifyFile takes over zeros.
  std::array<uint8_t, kRuntimeConfigurationFileSize> image{};
  WriteU32(image.data(), kFileMagic);
  const ClientConfiguration& record = GetClientConfiguration(clientConfiguration);
  memcpy(image.data() + kRuntimeConfigurationRecordOffset, &record, sizeof record);

  // Signed while the signature field and its length are still zero.
  size_t signatureLength = 0;
  if (!GenerateRsaSignature(&privateKey, image.data(), image.size(),
                            image.data() + kRuntimeConfigurationSignatureOffset,
                            kRuntimeConfigurationSignatureFieldSize, &signatureLength)) {
    Log(3, "Failed to generate RSA signature for the configuration data.\n");
    return kMbedTlsGenericError;
  }
  // Stored only now, because the signed image has a zero length. A 256-byte signature leaves bytes
  // 260 to 1027 zero.
  WriteU32(image.data() + kRuntimeConfigurationSignatureLengthOffset,
           static_cast<uint32_t>(signatureLength));

  Log(3, "The following configuration will be used by clients with the file present:\n");
  record.Print();

  ScrambleBytes(image);
  const std::string path = outputFolder + kRuntimeConfigurationFileName;
  switch (int syncError = 0; WriteFileAtomically(path, image.data(), image.size(), &syncError)) {
    case AtomicWriteResult::kCreateFailed:
      Log(1, "Could not create file: '%s'. Try running the tool with admin privileges.\n",
          ShowBytes(path).c_str());
      return kFennrickIOError;
    case AtomicWriteResult::kWriteFailed:
      Log(1, "Error writing to file stream: '%s'\n", ShowBytes(path).c_str());
      return kFennrickIOError;
    case AtomicWriteResult::kFolderNotSynced:
      LogFolderNotSynced(path, syncError);
      return kFennrickIOError;
    case AtomicWriteResult::kOk:
      break;
  }
  Log(3, "Anti-cheat client-side configuration file was successfully created: '%s'.\n",
      ShowBytes(path).c_str());
  return kOk;
}

ResultCode RuntimeConfiguration::PrintFile(std::vector<uint8_t>& bytes) {
  const size_t size = bytes.size();
  // Bytes behind the image take part in the unscrambling but are not printed.
  UnscrambleBytes(bytes);
  // Tested after the unscrambling, so a refused short buffer has been changed as well; VerifyFile
  // tests first and returns such a buffer untouched.
  if (size < kRuntimeConfigurationFileSize) {
    Log(1,
        "The provided file was too small to be a configuration file, file size: %zu, expected: "
        "%zu.\n",
        size, kRuntimeConfigurationFileSize);
    return kFileInvalid;
  }
  if (ReadU32(bytes.data()) != kFileMagic) {
    Log(1, "Unsupported file format.\n");
    return kFileInvalid;
  }
  ClientConfiguration record;
  memcpy(&record, bytes.data() + kRuntimeConfigurationRecordOffset, sizeof record);
  // A record that Print refuses, such as one of an unsupported version, makes the whole call fail
  // though size and magic were right.
  return record.Print();
}

bool RuntimeConfiguration::VerifyFile(std::vector<uint8_t>& bytes,
                                      mbedtls_x509_crt& certificate) {
  if (bytes.size() < kRuntimeConfigurationFileSize) return false;
  UnscrambleBytes(bytes);

  // Copied out because the memset below wipes the field in `bytes`, which must be zero when
  // hashed. That memset clears 1028 bytes: the field and the length behind it.
  std::array<uint8_t, kRuntimeConfigurationSignatureFieldSize> signature;
  memcpy(signature.data(), bytes.data() + kRuntimeConfigurationSignatureOffset, signature.size());
  const uint32_t signatureLength =
      ReadU32(bytes.data() + kRuntimeConfigurationSignatureLengthOffset);
  memset(bytes.data() + kRuntimeConfigurationSignatureOffset, 0,
         kRuntimeConfigurationRecordOffset - kRuntimeConfigurationSignatureOffset);
  // Keeps mbedtls_pk_verify from being given a length beyond the 1024-byte array. Placed after the
  // memset, so that `bytes` ends in the same state on this way out.
  if (signatureLength > signature.size()) return false;

  // Every byte counts, those behind the 1108 of the image too, so an appended byte fails.
  unsigned char hash[kSha256Size];
  if (mbedtls_sha256_ret(bytes.data(), bytes.size(), hash, 0) != 0) return false;
  return mbedtls_pk_verify(&certificate.pk, MBEDTLS_MD_SHA256, hash, sizeof hash,
                           signature.data(), signatureLength) == 0;
}

}  // namespace fennrick
