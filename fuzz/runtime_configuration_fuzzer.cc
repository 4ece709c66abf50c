// Fuzzes the readers of "runtime.conf": RuntimeConfiguration::PrintFile (the list action) and
// RuntimeConfiguration::VerifyFile (the verify action, against the committed test certificate),
// each on the input as a file on disk, and once more with the input taken as the plain image
// and scrambled first, so that mutations reach the record's fields directly. Results must stay
// within each operation's codes; a file shorter than 1108 bytes is refused by both.
#include <mbedtls/x509_crt.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "catalogue/catalogue_format.h"
#include "catalogue/runtime_configuration.h"
#include "fuzz/fuzz_support.h"
#include "platform/result_code.h"

namespace {

// The certificate whose key signed the committed seed; parsed once, kept for the whole run.
mbedtls_x509_crt gCertificate;

void LoadCertificate() {
  const std::string path = std::string(FENNRICK_SOURCE_DIR) + "/tests/pki/game.cer";
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> der((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
  mbedtls_x509_crt_init(&gCertificate);
  if (der.empty() || mbedtls_x509_crt_parse_der(&gCertificate, der.data(), der.size()) != 0) {
    std::fprintf(stderr, "cannot parse the test certificate %s\n", path.c_str());
    std::abort();
  }
}

void CheckReaders(const std::vector<uint8_t>& file) {
  using namespace fennrick;
  std::vector<uint8_t> printed = file;
  const ResultCode printResult = RuntimeConfiguration::PrintFile(printed);
  FENNRICK_FUZZ_CHECK(printResult == kOk || printResult == kFileInvalid ||
                      printResult == kCatalogueFileVersionUnsupported);
  if (file.size() < kRuntimeConfigurationFileSize) FENNRICK_FUZZ_CHECK(printResult == kFileInvalid);

  std::vector<uint8_t> verified = file;
  const bool valid = RuntimeConfiguration::VerifyFile(verified, gCertificate);
  if (file.size() < kRuntimeConfigurationFileSize) FENNRICK_FUZZ_CHECK(!valid);
  // A file that verifies was written by the tool: it prints.
  if (valid) FENNRICK_FUZZ_CHECK(printResult != kFileInvalid);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fennrick::fuzz::QuietStandardOutput();
  LoadCertificate();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fennrick;
  const std::vector<uint8_t> file(data, data + size);
  CheckReaders(file);

  std::vector<uint8_t> scrambled = file;
  ScrambleBytes(scrambled);
  CheckReaders(scrambled);
  // Unscrambling undoes scrambling for every length.
  UnscrambleBytes(scrambled);
  FENNRICK_FUZZ_CHECK(scrambled == file);
  return 0;
}
