// Bad input, end to end: damaged catalogues, damaged runtime configuration files,
// configuration files of any text and command lines of any shape, each given to the built
// binary. Whatever the damage, the tool must finish with a result code of its own table
// (0 to 35), write nothing to standard error, and say in its output why it refused.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/catalogue_format.h"
#include "catalogue/lzw.h"
#include "platform/result_code.h"
#include "tests/catalogue_fixture.h"
#include "tests/run_fennrick.h"
#include "tests/run_guards.h"
#include "tests/scoped_temp_dir.h"

namespace fennrick::testing {
namespace {

constexpr char kBanner[] = "Anti-Cheat Fennrick v2.2.1\n\n";
constexpr int kLargestResultCode = 35;

// The promise every run below must keep, whatever it was given.
void ExpectOrderlyEnd(const RunResult& run) {
  EXPECT_GE(run.exitStatus, 0) << "no normal exit (crash or signal)";
  EXPECT_LE(run.exitStatus, kLargestResultCode);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.out.starts_with(kBanner)) << run.out.substr(0, 200);
}

void PutU32(std::string& bytes, size_t offset, uint32_t value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}
uint32_t GetU32(const std::string& bytes, size_t offset) {
  uint32_t value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

constexpr size_t kCrlLengthOffset = offsetof(CatalogueHeader, crlLength);
constexpr size_t kCompressedLengthOffset = offsetof(CatalogueHeader, compressedLength);
constexpr size_t kBodyLengthOffset = offsetof(CatalogueHeader, bodyLength);
constexpr size_t kFileCountOffset = offsetof(CatalogueHeader, fileCount);

// A game of three files with its signed catalogue "base.bin", "base.cer" and "runtime.conf" in
// the certificate folder, as generate leaves them.
class BadInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    game_ = CanonicalPath(dir_.path()) + "/game";
    folder_ = game_ + "/Ondrafel/Certificates/";
    ASSERT_TRUE(WriteTestFile(game_ + "/a.dat", "alpha"));
    ASSERT_TRUE(WriteTestFile(game_ + "/data/b.dat", std::string(5000, 'b')));
    ASSERT_TRUE(WriteTestFile(game_ + "/data/empty.dat", ""));
    std::filesystem::create_directories(folder_);
    ASSERT_EQ(MakeCatalogue(game_, {"a.dat", "data/b.dat", "data/empty.dat"}, Catalogue()), kOk);
    ASSERT_TRUE(CopyTestPki("game.cer", folder_ + "base.cer"));
    ASSERT_EQ(MakeRuntimeConfiguration(folder_, TestClientConfiguration()), kOk);
    catalogue_ = ReadTestFile(Catalogue());
    runtime_ = ReadTestFile(folder_ + "runtime.conf");
    ASSERT_GT(catalogue_.size(), kCatalogueHeaderSize);
    ASSERT_EQ(runtime_.size(), 1108u);
  }

  std::string Catalogue() const { return folder_ + "base.bin"; }
  std::string Damaged() const { return dir_.Join("damaged"); }

  // Lists `bytes` written to a file of their own.
  RunResult List(const std::string& bytes) const {
    EXPECT_TRUE(WriteTestFile(Damaged(), bytes));
    return RunFennrick({"list", Damaged()});
  }

  RunResult Verify() const { return RunFennrick({"-productid", kTestProductId, "verify", game_}); }

  // The catalogue with its body replaced by `body`, compressed, and the header's lengths set
  // to match (the file count stays as it was unless the caller changes it).
  std::string WithBody(const std::vector<uint8_t>& body) const {
    std::string bytes = catalogue_.substr(0, kCatalogueHeaderSize);
    std::vector<uint8_t> stream;
    LzwCompress(body.data(), body.size(), stream);
    bytes.append(stream.begin(), stream.end());
    PutU32(bytes, kCrlLengthOffset, 0);
    PutU32(bytes, kCompressedLengthOffset, static_cast<uint32_t>(stream.size()));
    PutU32(bytes, kBodyLengthOffset, static_cast<uint32_t>(body.size()));
    return bytes;
  }

  // The decompressed body of the good catalogue.
  std::vector<uint8_t> Body() const {
    std::vector<uint8_t> body;
    const size_t crl = GetU32(catalogue_, kCrlLengthOffset);
    LzwDecompress(reinterpret_cast<const uint8_t*>(catalogue_.data()) + kCatalogueHeaderSize + crl,
                  GetU32(catalogue_, kCompressedLengthOffset), body);
    body.resize(GetU32(catalogue_, kBodyLengthOffset));
    return body;
  }

  ScopedTempDir dir_{"fennrick-bad-input"};
  std::string game_;
  std::string folder_;
  std::string catalogue_;
  std::string runtime_;
};

const std::string kListRefused =
    "[Warn] GetUnverifiedCatalogueFileList() failed. Code 9 (FileInvalid).\n";

// Every byte of the catalogue outside the signature, changed in turn: the list action either
// lists the file (a changed name, size or digest is still a well-formed catalogue) or refuses
// it with the reader's code (without its magic it is taken for a runtime configuration file and
// refused as such), and verify refuses every one of them on the signature.
TEST_F(BadInputTest, AnyChangedByteOfACatalogue) {
  std::vector<size_t> offsets = {0, 1, 2, 3, 4, 5, 6, 7, 8, 500, 1031};
  for (size_t offset = kCatalogueSignatureLengthOffset; offset < catalogue_.size(); ++offset) {
    offsets.push_back(offset);
  }
  for (const size_t offset : offsets) {
    SCOPED_TRACE("byte " + std::to_string(offset));
    std::string bytes = catalogue_;
    bytes[offset] = static_cast<char>(bytes[offset] ^ 0x5A);
    const RunResult run = List(bytes);
    ExpectOrderlyEnd(run);
    const bool listed = run.exitStatus == kOk &&
                        run.out.find("[Info] 3 files in catalogue:\n") != std::string::npos;
    const bool refused =
        (run.exitStatus == kFileInvalid || run.exitStatus == kCatalogueError) &&
        run.out.find("GetUnverifiedCatalogueFileList() failed.") != std::string::npos;
    const bool notACatalogue = offset < 4 && run.exitStatus == kFileInvalid &&
                               run.out.ends_with("[Err!] Unsupported file format.\n");
    EXPECT_TRUE(listed || refused || notACatalogue) << run.out;
  }
  // Verify checks the signature first, so a sample of the same damage all fails there.
  // 1033 makes the signature length larger than its field.
  for (const size_t offset : {size_t{0}, size_t{4}, size_t{1032}, size_t{1033}, size_t{1036},
                              size_t{1048}, size_t{1060}, catalogue_.size() - 1}) {
    SCOPED_TRACE("verify, byte " + std::to_string(offset));
    std::string bytes = catalogue_;
    bytes[offset] = static_cast<char>(bytes[offset] ^ 0x5A);
    ASSERT_TRUE(WriteTestFile(Catalogue(), bytes));
    const RunResult run = Verify();
    ExpectOrderlyEnd(run);
    EXPECT_NE(run.exitStatus, kOk);
    EXPECT_NE(run.out.find("[Err!] Reading the catalogue 'base.bin' file failed. Code "),
              std::string::npos)
        << run.out;
  }
}

// Truncated at every kind of boundary, or with bytes added: the length check refuses all.
TEST_F(BadInputTest, TruncatedOrExtendedCatalogue) {
  const size_t lengths[] = {4, kCatalogueHeaderSize - 1, kCatalogueHeaderSize,
                            kCatalogueHeaderSize + 1, catalogue_.size() - 1};
  for (const size_t length : lengths) {
    SCOPED_TRACE("cut to " + std::to_string(length));
    const RunResult run = List(catalogue_.substr(0, length));
    ExpectOrderlyEnd(run);
    EXPECT_EQ(run.exitStatus, kFileInvalid);
    // Shorter than a header: refused before the reader is asked.
    if (length >= kCatalogueHeaderSize) {
      EXPECT_TRUE(run.out.ends_with(kListRefused)) << run.out;
    }
  }
  const RunResult run = List(catalogue_ + std::string(1, '\0'));
  ExpectOrderlyEnd(run);
  EXPECT_EQ(run.exitStatus, kFileInvalid);
  EXPECT_TRUE(run.out.ends_with(kListRefused)) << run.out;
}

// Counts and lengths that lie, with a body that is itself sound LZW, so that only the reader's
// own bounds stand between the lie and a read outside the body.
TEST_F(BadInputTest, CountsAndLengthsThatLie) {
  using HeaderLie = std::function<void(std::string&)>;
  using BodyLie = std::function<void(std::vector<uint8_t>&)>;
  struct LieCase {
    const char* name;
    HeaderLie header;  // applied after the body is compressed and the lengths are set
    BodyLie body;      // applied before
    int exitStatus;
  };
  const HeaderLie none = [](std::string&) {};
  const BodyLie sound = [](std::vector<uint8_t>&) {};
  // The first record's digest count, at offset 524 of the body.
  const auto firstDigestCount = [](uint32_t count) -> BodyLie {
    return [count](std::vector<uint8_t>& body) {
      std::memcpy(body.data() + 524, &count, sizeof count);
    };
  };
  const auto field = [](size_t offset, uint32_t value) -> HeaderLie {
    return [offset, value](std::string& bytes) { PutU32(bytes, offset, value); };
  };
  const LieCase cases[] = {
      {"file count one more than the body holds", field(kFileCountOffset, 4), sound, kFileInvalid},
      {"file count of all ones", field(kFileCountOffset, UINT32_MAX), sound, kFileInvalid},
      {"file count 0", field(kFileCountOffset, 0), sound, kCatalogueError},
      {"digest count past the end of the body", none, firstDigestCount(1000), kFileInvalid},
      {"digest count of all ones", none, firstDigestCount(UINT32_MAX), kFileInvalid},
      {"body length above what was compressed",
       [](std::string& bytes) {
         PutU32(bytes, kBodyLengthOffset, GetU32(bytes, kBodyLengthOffset) + 528);
       },
       sound, kFileInvalid},
      {"body length far beyond what the stream can hold", field(kBodyLengthOffset, UINT32_MAX),
       sound, kFileInvalid},
      {"body length shorter than the records", field(kBodyLengthOffset, 600), sound, kFileInvalid},
      {"CRL length that swallows the body",
       [](std::string& bytes) {
         PutU32(bytes, kCrlLengthOffset, GetU32(bytes, kCompressedLengthOffset));
         PutU32(bytes, kCompressedLengthOffset, 0);
       },
       sound, kFileInvalid},
      {"lengths whose sum wraps around 32 bits",
       [](std::string& bytes) {
         PutU32(bytes, kCrlLengthOffset, UINT32_MAX);
         PutU32(bytes, kCompressedLengthOffset, GetU32(bytes, kCompressedLengthOffset) + 1);
       },
       sound, kFileInvalid},
      {"a name that fills its field with no terminating zero", none,
       [](std::vector<uint8_t>& body) {
         for (size_t unit = 0; unit < kCataloguePathUnits; ++unit) {
           body[12 + 2 * unit] = 'n';
           body[13 + 2 * unit] = 0;
         }
       },
       kOk},
      {"a name of an unpaired UTF-16 surrogate", none,
       [](std::vector<uint8_t>& body) {
         body[12] = 0x00;
         body[13] = 0xD8;
         body[14] = 0x41;
         body[15] = 0x00;
       },
       kFileInvalid},
  };
  for (const LieCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> body = Body();
    c.body(body);
    std::string bytes = WithBody(body);
    c.header(bytes);
    const RunResult run = List(bytes);
    ExpectOrderlyEnd(run);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.out;
    if (c.exitStatus != kOk) {
      EXPECT_NE(run.out.find("GetUnverifiedCatalogueFileList() failed. Code "), std::string::npos)
          << run.out;
    }
  }
}

// LZW streams that no encoder writes: each ends in the reader's refusal, never a read outside
// the stream or the decoder's tables.
TEST_F(BadInputTest, DamagedLzwStreams) {
  const std::vector<uint8_t> good = [&] {
    std::vector<uint8_t> stream;
    const std::vector<uint8_t> body = Body();
    LzwCompress(body.data(), body.size(), stream);
    return stream;
  }();
  struct StreamCase {
    const char* name;
    std::vector<uint8_t> stream;
  };
  std::vector<StreamCase> cases = {
      {"no stream header", {0x00, 0x00, 0x8C, 0x41, 0x00}},
      {"header only", {0x1F, 0x9D, 0x8C}},
      {"code width 0", {0x1F, 0x9D, 0x80, 0x41, 0x10}},
      {"code width 31", {0x1F, 0x9D, 0x9F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"first code 256", {0x1F, 0x9D, 0x8C, 0x00, 0x01, 0x00}},
      {"first code above 256", {0x1F, 0x9D, 0x8C, 0xFF, 0x0F, 0x00}},
      // Codes 0x041, then 0x200, far beyond the next code to be learned (257).
      {"code beyond the dictionary", {0x1F, 0x9D, 0x8C, 0x41, 0x00, 0x20}},
      // Codes 0x041, then 0x100.
      {"reserved code 256 later", {0x1F, 0x9D, 0x8C, 0x41, 0x00, 0x10}},
  };
  std::vector<uint8_t> cut(good.begin(),
                           good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
  cases.push_back({"stream cut in half", cut});
  std::vector<uint8_t> flipped = good;
  for (size_t i = 3; i < flipped.size(); i += 7) flipped[i] ^= 0xA5;
  cases.push_back({"every seventh byte changed", flipped});

  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = catalogue_.substr(0, kCatalogueHeaderSize);
    bytes.append(c.stream.begin(), c.stream.end());
    PutU32(bytes, kCrlLengthOffset, 0);
    PutU32(bytes, kCompressedLengthOffset, static_cast<uint32_t>(c.stream.size()));
    const RunResult run = List(bytes);
    ExpectOrderlyEnd(run);
    EXPECT_EQ(run.exitStatus, kFileInvalid) << run.out;
    EXPECT_TRUE(run.out.ends_with(kListRefused)) << run.out;
  }
}

// Runtime configuration files of any length, and with any byte changed: list reports what it
// can read or why it cannot; verify refuses every changed file.
TEST_F(BadInputTest, DamagedRuntimeConfigurationFiles) {
  struct LengthCase {
    size_t length;
    int exitStatus;
  };
  const std::string tooSmall =
      "[Err!] The provided file was too small to be a configuration file, file size: ";
  // A file shorter than a catalogue header is refused before it is looked at; between that and
  // 1108 bytes the runtime configuration reader refuses it; longer files unscramble into
  // something without the magic.
  for (const LengthCase c : {LengthCase{1, kFileInvalid}, LengthCase{1051, kFileInvalid},
                             LengthCase{1052, kFileInvalid}, LengthCase{1107, kFileInvalid},
                             LengthCase{1109, kFileInvalid}, LengthCase{1 << 20, kFileInvalid}}) {
    SCOPED_TRACE("length " + std::to_string(c.length));
    std::string bytes = runtime_;
    bytes.resize(c.length, '\x7F');
    const RunResult run = List(bytes);
    ExpectOrderlyEnd(run);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    if (c.length >= kCatalogueHeaderSize && c.length < 1108) {
      EXPECT_NE(run.out.find(tooSmall + std::to_string(c.length) + ", expected: 1108.\n"),
                std::string::npos)
          << run.out;
    }
    if (c.length > 1108) {
      EXPECT_TRUE(run.out.ends_with("[Err!] Unsupported file format.\n")) << run.out;
    }
  }

  for (const size_t offset : {size_t{0}, size_t{3}, size_t{4}, size_t{1027}, size_t{1028},
                              size_t{1032}, size_t{1040}, size_t{1104}, size_t{1107}}) {
    SCOPED_TRACE("byte " + std::to_string(offset));
    std::string bytes = runtime_;
    bytes[offset] = static_cast<char>(bytes[offset] ^ 0x21);
    const RunResult listed = List(bytes);
    ExpectOrderlyEnd(listed);
    EXPECT_TRUE(listed.exitStatus == kOk || listed.exitStatus == kFileInvalid ||
                listed.exitStatus == kCatalogueFileVersionUnsupported)
        << listed.out;

    ASSERT_TRUE(WriteTestFile(folder_ + "runtime.conf", bytes));
    const RunResult verified = Verify();
    ExpectOrderlyEnd(verified);
    EXPECT_NE(verified.exitStatus, kOk);
    EXPECT_NE(verified.out.find("[Err!] Validation of runtime configuration failed: '"),
              std::string::npos)
        << verified.out;
  }
}

// Configuration files of any text reach generate's parser and section readers: each run ends
// with the code and the message of the first thing it could not use.
TEST_F(BadInputTest, ConfigurationFilesOfAnyText) {
  std::string binary;
  for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>((i * 73 + 11) & 0xFF));
  std::string sections;
  for (int i = 0; i < 20000; ++i)
    sections += "s" + std::to_string(i % 50) + " { k = [ \"v\" ]; }\n";
  const std::string version = "config_info { version = 2; }\n";
  const std::string selection = version + "search_options { exclude_paths = [ \"x\" ]; }\n";
  const std::string unusable = "[Err!] Could not load or parse the configuration file: '";
  const std::string noVersion = "[Err!] Unsupported config file version: 1.\n";
  const std::string noPatterns =
      "[Err!] Either include_paths or exclude_paths must be specified.\n";
  struct TextCase {
    const char* name;
    std::string text;
    int exitStatus;
    std::string message;  // the output holds it
  };
  const TextCase cases[] = {
      {"empty", "", kInitFailedConfig, unusable},
      {"one byte", "x", kInitFailedConfig, noVersion},
      {"binary bytes", binary, kInitFailedConfig, noVersion},
      {"zero bytes", std::string(300, '\0'), kInitFailedConfig, noVersion},
      {"a megabyte of open braces", std::string(1 << 20, '{'), kInitFailedConfig, noVersion},
      {"twenty thousand sections", sections, kInitFailedConfig, noVersion},
      {"negative version", "config_info { version = -2; }", kInitFailedConfig, noVersion},
      // The parser's 32-bit arithmetic wraps 2^32 + 2 to 2.
      {"version wrapping to 2", "config_info { version = 4294967298; }", kInitFailedConfig,
       noPatterns},
      {"unterminated string", version + "search_options { a = \"open", kInitFailedConfig,
       noPatterns},
      {"line feed in a list element", version + "search_options { exclude_paths = [ \"a\nb\" ]; }",
       kInitFailedConfig, unusable},
      {"both pattern lists",
       version + "search_options { exclude_paths = [ \"x\" ]; include_paths = [ \"y\" ]; }",
       kInitFailedConfig,
       "[Err!] Both include_paths and exclude_paths are specified, only one is allowed.\n"},
      {"include pattern matching nothing",
       version + "search_options { include_paths = [ \"nothing*\" ]; }", kInitFailedConfig,
       "[Err!] include_paths was specified but did not match any files.\n"},
      {"unknown anti-tamper solution",
       selection + "runtime_configuration { anti_tamper_solution_name = \"Unheard\"; }",
       kInitFailedConfig,
       "[Err!] Called with an unsupported anti-tamper solution name: 'Unheard'."},
      // Cut to its 64-byte field, without a terminating zero.
      {"crash reporter name longer than its field",
       selection +
           "runtime_configuration { anti_tamper_solution_name = \"Generic\"; "
           "crash_reporter_name = \"" +
           std::string(5000, 'r') + "\"; }",
       kOk, "[Info]     Crash reporter name: " + std::string(64, 'r') + "\n"},
  };
  const std::string config = dir_.Join("fennrick.cfg");
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteTestFile(config, c.text));
    const RunResult run =
        RunFennrick({"-productid", kTestProductId, "-inkey", TestPkiPath("game.key"), "-incert",
                     TestPkiPath("game.cer"), "-target_game_dir", game_, config});
    ExpectOrderlyEnd(run);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
  }
}

// Key material and the configuration file that generate reads may be a FIFO, which a reader
// would wait on for ever, or a file far larger than any of its kind (8 GiB, sparse). Each is
// refused without blocking and without being read, as a file that cannot be read: the key with
// the library's file error (13), the certificate and the CRL with 27, the configuration file
// with 4. A run that blocks is released by the watchdog and reported; one that reads 8 GiB fails
// against the memory cap.
TEST_F(BadInputTest, SpecialAndOversizedGenerateInputs) {
  const std::string good = dir_.Join("good.cfg");
  ASSERT_TRUE(WriteTestFile(good, "config_info { version = 2; }\n"
                                  "search_options { exclude_paths = [ \"Ondrafel\" ]; }\n"));
  const std::string input = dir_.Join("input");
  enum class Input { kKey, kCertificate, kCrl, kConfigFile };
  struct InputCase {
    const char* name;
    Input input;
    std::string message;
    int exitStatus;
  };
  const InputCase inputs[] = {
      {"key", Input::kKey, "[Err!] Error reading RSA private key file '" + input + "' (13).\n",
       kMbedTlsFileIOError},
      {"certificate", Input::kCertificate,
       "[Err!] Failed to read certificate file " + input + "\n", kCertIOError},
      {"CRL", Input::kCrl, "[Err!] Could not locate the CRL file '" + input + "'\n", kCertIOError},
      {"configuration file", Input::kConfigFile,
       "[Err!] Could not load or parse the configuration file: '" + input + "'.\n",
       kInitFailedConfig},
  };
  for (const bool fifo : {true, false}) {
    for (const InputCase& c : inputs) {
      SCOPED_TRACE(std::string(fifo ? "FIFO as " : "8 GiB file as ") + c.name);
      ASSERT_TRUE(ReplaceFile(input, fifo ? Replacement::kFifo : Replacement::kSparse8GiB));
      const auto pick = [&](Input which, const std::string& otherwise) {
        return c.input == which ? input : otherwise;
      };
      std::vector<std::string> args = {"-productid", kTestProductId, "-inkey",
                                       pick(Input::kKey, TestPkiPath("game.key")), "-incert",
                                       pick(Input::kCertificate, TestPkiPath("game.cer"))};
      if (c.input == Input::kCrl) args.insert(args.end(), {"-incrl", input});
      args.insert(args.end(), {"-target_game_dir", game_, pick(Input::kConfigFile, good)});

      const GuardedRun guarded = RunGuarded(args, {input});
      ASSERT_TRUE(guarded.capped);
      EXPECT_FALSE(guarded.blocked) << "the run blocked on the FIFO";
      const RunResult& run = guarded.run;
      ExpectOrderlyEnd(run);
      EXPECT_EQ(run.exitStatus, c.exitStatus);
      EXPECT_TRUE(run.out.ends_with(c.message)) << run.out;
    }
  }
}

// Command lines of any shape: empty arguments, lone hyphens and equals signs, values that look
// like options, thousands of arguments, arguments as long as the system allows.
TEST_F(BadInputTest, CommandLinesOfAnyShape) {
  std::vector<std::string> many;
  for (int i = 0; i < 5000; ++i) many.push_back(i % 2 == 0 ? "-v" : "positional");
  std::vector<std::string> manyWithError = many;
  manyWithError.push_back("-bogus");
  struct LineCase {
    const char* name;
    std::vector<std::string> args;
    int exitStatus;
  };
  const LineCase cases[] = {
      {"one empty argument", {""}, kFennrickUsageError},
      {"only hyphens", {"-", "--", "---"}, kFennrickUsageError},
      {"only equals signs", {"=", "-=", "--="}, kFennrickUsageError},
      {"option value that is an option", {"-productid", "-v"}, kFennrickUsageError},
      {"option at the end without its value", {"-v", "-productid"}, kFennrickUsageError},
      {"empty values count as missing", {"-productid=", "verify", ""}, kFennrickUsageError},
      {"verify of a path that does not exist",
       {"-productid", "X", "verify", "/nonexistent/fennrick/dir"},
       kFennrickUsageError},
      {"list and verify together", {"list", "a", "verify", "b"}, kFennrickUsageError},
      // Just under the kernel's limit of 128 KiB for one argument.
      {"an argument of 120 KiB", {"-productid", std::string(120 << 10, 'p')}, kFennrickUsageError},
      {"an option name of 120 KiB", {"-" + std::string(120 << 10, 'x')}, kFennrickUsageError},
      {"thousands of arguments", many, kFennrickUsageError},
      {"thousands of arguments and then an error", manyWithError, kFennrickUsageError},
      {"help after thousands of arguments",
       [&] {
         std::vector<std::string> args = many;
         args.insert(args.begin(), "--help");
         return args;
       }(),
       kOk},
      {"bytes outside ASCII and control characters",
       {"-productid", "\xFF\xFE\x01\x7F", "-target_game_dir", "\x1B[31m"},
       kCatalogueIOError},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run = RunFennrick(c.args, dir_.path());
    ExpectOrderlyEnd(run);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.out.substr(0, 2000);
  }
}

}  // namespace
}  // namespace fennrick::testing
