// Writes the seed files of fuzz/corpus that only the library can make: signed catalogues (as
// files and as header plus uncompressed body), LZW streams, and signed runtime configuration
// files (scrambled and plain), with the committed test key tests/pki/game.key.
// Usage: fennrick_fuzz_seeds <corpus directory>   (run by hand; the output is committed)
#include <mbedtls/pk.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_format.h"
#include "catalogue/client_configuration.h"
#include "catalogue/lzw.h"
#include "catalogue/runtime_configuration.h"
#include "platform/text_encoding.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

bool WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Header plus decompressed body of a catalogue, the third form of the catalogue fuzzer, with
// the body length marked "true length" (all ones).
std::vector<uint8_t> Uncompressed(const std::vector<uint8_t>& catalogue) {
  fennrick::CatalogueHeader header;
  std::memcpy(&header, catalogue.data(), sizeof header);
  std::vector<uint8_t> out(catalogue.begin(), catalogue.begin() + fennrick::kCatalogueHeaderSize);
  fennrick::LzwDecompress(catalogue.data() + fennrick::kCatalogueHeaderSize + header.crlLength,
                          header.compressedLength, out);
  const uint32_t trueLength = UINT32_MAX;
  std::memcpy(out.data() + 1044, &trueLength, sizeof trueLength);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace fennrick;
  if (argc != 2) {
    std::printf("usage: %s <corpus directory>\n", argv[0]);
    return 1;
  }
  const fs::path corpus = fs::absolute(argv[1]);
  const std::string source = FENNRICK_SOURCE_DIR;

  mbedtls_pk_context key;
  mbedtls_pk_init(&key);
  if (mbedtls_pk_parse_keyfile(&key, (source + "/tests/pki/game.key").c_str(), nullptr) != 0) {
    std::printf("cannot read tests/pki/game.key\n");
    return 1;
  }

  // A small game: an empty file, a short one, one of two chunks plus a bit, and a nested name.
  const fs::path game = fs::temp_directory_path() / "fennrick-fuzz-seeds";
  fs::remove_all(game);
  fs::create_directories(game / "data" / "maps");
  WriteBytes(game / "empty.txt", {});
  WriteBytes(game / "readme.txt", {'s', 'e', 'e', 'd', '\n'});
  WriteBytes(game / "data" / "maps" / "m1.map", std::vector<uint8_t>(2 * 4194304 + 3, 0x5A));
  const fs::path previous = fs::current_path();
  fs::current_path(game);
  const HashCatalogue catalogue("FennrickTestGame");
  const std::vector<std::wstring> files = {L"./data/maps/m1.map", L"./empty.txt", L"./readme.txt"};
  const std::vector<uint8_t> crl = ReadBytes(source + "/tests/pki/intermediate.crl");
  int failures = 0;
  if (catalogue.Create(key, {}, files, (game / "base.bin").wstring(), {}) != kOk ||
      catalogue.Create(key, crl, {L"./readme.txt"}, (game / "crl.bin").wstring(),
                       {{L"readme", L"liesmich"}}) != kOk) {
    ++failures;
  }
  fs::current_path(previous);
  for (const char* name : {"base.bin", "crl.bin"}) {
    const std::vector<uint8_t> bytes = ReadBytes(game / name);
    if (bytes.size() < kCatalogueHeaderSize) {
      ++failures;
      continue;
    }
    WriteBytes(corpus / "catalogue_list" / name, bytes);
    WriteBytes(corpus / "catalogue_list" / (std::string(name) + ".body"), Uncompressed(bytes));
    // The stream alone, for the LZW decoder.
    CatalogueHeader header;
    std::memcpy(&header, bytes.data(), sizeof header);
    const auto stream = bytes.begin() + kCatalogueHeaderSize + header.crlLength;
    WriteBytes(corpus / "lzw_decompress" / (std::string(name) + ".lzw"),
               std::vector<uint8_t>(stream, bytes.end()));
  }

  // LZW streams and round-trip inputs of the shapes the codec's rules turn on.
  const std::vector<std::vector<uint8_t>> samples = {{0x41},
                                                     {0x41, 0x42},
                                                     std::vector<uint8_t>(7, 0x61),
                                                     std::vector<uint8_t>(4, 0x61),
                                                     {'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'c'}};
  for (size_t i = 0; i < samples.size(); ++i) {
    std::vector<uint8_t> stream;
    LzwCompress(samples[i].data(), samples[i].size(), stream);
    WriteBytes(corpus / "lzw_decompress" / ("sample" + std::to_string(i) + ".lzw"), stream);
    WriteBytes(corpus / "lzw_round_trip" / ("sample" + std::to_string(i)), samples[i]);
  }

  // runtime.conf as written, and its plain image for the fuzzer's scrambling form.
  RuntimeConfiguration runtimeConfiguration;
  ClientConfiguration& record = runtimeConfiguration.clientConfiguration;
  record.version = 1;
  record.maxActiveGameInstances = 2;
  std::snprintf(record.crashReporterName, sizeof record.crashReporterName, "SeedReporter");
  record.antiTamperSolution = 1;
  const std::string folder = game.string() + "/";
  if (runtimeConfiguration.WriteFile(key, folder) != kOk) ++failures;
  std::vector<uint8_t> conf = ReadBytes(game / "runtime.conf");
  WriteBytes(corpus / "runtime_configuration" / "runtime.conf", conf);
  UnscrambleBytes(conf);
  WriteBytes(corpus / "runtime_configuration" / "runtime.conf.plain", conf);

  mbedtls_pk_free(&key);
  fs::remove_all(game);
  if (failures != 0) std::printf("%d seeds could not be made\n", failures);
  return failures == 0 ? 0 : 1;
}
