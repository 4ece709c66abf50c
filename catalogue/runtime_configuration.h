// The runtime configuration file "runtime.conf": the client settings record, signed with the
// developer's key and scrambled byte by byte, for the anti-cheat client. Also the holder of the
// built-in trust material and of the record, and the signing that the writer uses.
#ifndef FENNRICK_CATALOGUE_RUNTIME_CONFIGURATION_H_
#define FENNRICK_CATALOGUE_RUNTIME_CONFIGURATION_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <mbedtls/pk.h>
#include <mbedtls/x509_crt.h>

#include "catalogue/client_configuration.h"
#include "platform/config_file.h"
#include "platform/result_code.h"

namespace fennrick {

// File layout, little-endian, before scrambling (1108 bytes):
//   0     4     kFileMagic
//   4     1024  signature, its first signatureLength bytes; zero behind them
//   1028  4     signatureLength
//   1032  76    ClientConfiguration, unchanged
// The signature (SHA-256, PKCS#1 v1.5 for RSA) covers the whole image with bytes 4 to 1031 zero.
inline constexpr char kRuntimeConfigurationFileName[] = "runtime.conf";
inline constexpr size_t kRuntimeConfigurationFileSize = 1108;
inline constexpr size_t kRuntimeConfigurationSignatureOffset = 4;
inline constexpr size_t kRuntimeConfigurationSignatureFieldSize = 1024;
inline constexpr size_t kRuntimeConfigurationSignatureLengthOffset = 1028;
inline constexpr size_t kRuntimeConfigurationRecordOffset = 1032;
static_assert(kRuntimeConfigurationRecordOffset + sizeof(ClientConfiguration) ==
              kRuntimeConfigurationFileSize);
// The largest file the readers take in for a runtime configuration file. The writer makes
// exactly kRuntimeConfigurationFileSize bytes and a longer file never verifies, but the printer
// shows one with bytes appended; 1 MiB leaves room for that while no file of any size makes a
// reader allocate more.
inline constexpr uint64_t kRuntimeConfigurationMaxFileSize = 1024 * 1024;

// The multiplier of the scrambling rule; only its value modulo 256 counts. Part of the file
// format: the anti-cheat client must unscramble with the same value, so it never changes on one
// side alone. Odd, so that the added amount M * i runs through all 256 byte values, and not 1.
inline constexpr uint32_t kScrambleMultiplier = 0x9D;
static_assert(kScrambleMultiplier % 2 == 1 && kScrambleMultiplier % 256 != 1);

// On disk the image is scrambled: walking forward, b[i] += b[i+1] (still plain; 0 for the last
// byte) + kScrambleMultiplier * i, all modulo 256. Unscrambling walks backward and undoes it
// exactly for a buffer of the same length; buffers of 0 or 1 byte do not change.
void ScrambleBytes(std::span<uint8_t> bytes);
void UnscrambleBytes(std::span<uint8_t> bytes);

// Signs the SHA-256 of `dataLength` bytes at `data` with `key` into `signature`, which holds
// `signatureCapacity` bytes; `*signatureLength` receives the bytes written. False, logged as
// invalid parameters, for a null key, data, signature or length output; a data length of 0 is
// signed. False, logged, for a key whose signature could exceed the capacity: nothing is
// written past the buffer.
bool GenerateRsaSignature(mbedtls_pk_context* key, const uint8_t* data, size_t dataLength,
                          uint8_t* signature, size_t signatureCapacity, size_t* signatureLength);
// The same without the null checks. REQUIRES: every pointer valid. Sets `*signatureLength` to 0
// first; false when seeding the generator or signing fails, or the key is too large.
bool GenerateRsaSignatureUnchecked(mbedtls_pk_context* key, const uint8_t* data,
                                   size_t dataLength, uint8_t* signature,
                                   size_t signatureCapacity, size_t* signatureLength);

// Owned by the application object for the whole run.
class RuntimeConfiguration {
 public:
  // Copies the built-in CRL and CA certificate and clears the record.
  RuntimeConfiguration();
  ~RuntimeConfiguration();

  // Fills the record from "runtime_configuration"; the result of ReadRuntimeConfigurationSection.
  bool Load(const ConfigFile& configFile);

  // True when `certificate` chains to the built-in CA certificate, is not revoked by the built-in
  // CRL, passes the certificate profile and carries `productId` as its name. Logs the outcome.
  bool VerifyCertificate(mbedtls_x509_crt& certificate, const std::string& productId) const;

  // Signs, scrambles and writes the record as `outputFolder` + "runtime.conf" (`outputFolder`
  // ends in '/'). An earlier file there is replaced only when the whole write succeeded.
  // kMbedTlsGenericError when signing fails (nothing written); kFennrickIOError when the file
  // cannot be created or written; else kOk.
  ResultCode WriteFile(mbedtls_pk_context& privateKey, const std::string& outputFolder) const;

  // Unscrambles `bytes` in place and prints the record, checking no signature.
  // kFileInvalid for fewer than 1108 bytes or no magic; else ClientConfiguration::Print.
  static ResultCode PrintFile(std::vector<uint8_t>& bytes);

  // True when `bytes` are a runtime configuration file signed with the key of `certificate`:
  // any changed or extra byte fails. Leaves `bytes` unscrambled with bytes 4 to 1031 zero (when
  // at least 1108 long). Logs nothing.
  static bool VerifyFile(std::vector<uint8_t>& bytes, mbedtls_x509_crt& certificate);

  // Never changed after construction; each certificate check parses them afresh.
  std::vector<uint8_t> crl;
  std::vector<uint8_t> caCertificate;
  ClientConfiguration clientConfiguration;
};

}  // namespace fennrick

#endif  // FENNRICK_CATALOGUE_RUNTIME_CONFIGURATION_H_
