/*
 * Runs the runtime configuration file through writing, printing and verifying, with key and
 * certificate files from tests/pki and a temporary folder. The fixture loads a known record and a
 * matching key and certificate; UnsignedImage makes images without a key for the printer, which
 * checks no signature. The certificate tests need the development trust anchor built in and are
 * skipped without it. Much is judged by exact log text, so a CapturedLog has to be in place before
 * the call under test.
 */
#include "catalogue/runtime_configuration.h"

#include <gtest/gtest.h>
#include <mbedtls/bignum.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/catalogue_format.h"
#include "catalogue/mbedtls_holders.h"
#include "tests/development_trust_anchor.h"
#include "tests/scoped_temp_dir.h"

namespace fennrick {
namespace {

const std::string kPki = std::string(FENNRICK_SOURCE_DIR) + "/tests/pki/";
const char kProductId[] = "FennrickTestGame";

// Collects everything the logger writes while it lives.
class CapturedLog {
 public:
  // `text_` is declared before `previous_`, so its buffer exists when this initialiser installs
  // it. rdbuf returns the buffer it replaces, which is kept for the destructor.
  CapturedLog() : previous_(std::cout.rdbuf(text_.rdbuf())) {}
  // Put back before `text_` goes, or std::cout would point at a destroyed buffer. Nested captures
  // must end in reverse order, as locals do.
  ~CapturedLog() { std::cout.rdbuf(previous_); }
  std::string str() const { return text_.str(); }

 private:
  std::ostringstream text_;
  std::streambuf* previous_;
};

// Makes every write beyond `bytes` of a file fail while it lives, as a full disk does.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // A write past the limit raises SIGXFSZ, which by default ends the process; when it is
    // ignored, the write returns an error that the code under test can handle.
    previousHandler_ = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    // Only the soft limit is lowered: an unprivileged process may raise that again up to the hard
    // limit, which the destructor relies on. It binds the whole process, not one file.
    limit.rlim_cur = bytes;
    active_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    // The limit is lifted before the handler returns, so that no write can meet the low limit with
    // the default action in force.
    setrlimit(RLIMIT_FSIZE, &previous_);
    signal(SIGXFSZ, previousHandler_);
  }
  bool active() const { return active_; }

 private:
  rlimit previous_{};
  sighandler_t previousHandler_;
  bool active_ = false;
};

// A private key read from the test PKI folder. The constructor cannot report failure, so parsed()
// has to be checked before the key is used.
class Key {
 public:
  explicit Key(const std::string& name) {
    mbedtls_pk_init(&context_);
    // The null password means the key file must not be encrypted.
    parsed_ = mbedtls_pk_parse_keyfile(&context_, (kPki + name).c_str(), nullptr) == 0;
  }
  ~Key() { mbedtls_pk_free(&context_); }
  bool parsed() const { return parsed_; }
  mbedtls_pk_context& get() { return context_; }

 private:
  mbedtls_pk_context context_;
  bool parsed_ = false;
};

class Certificate {
 public:
  explicit Certificate(const std::string& name) {
    mbedtls_x509_crt_init(&context_);
    // For a PEM file the library returns a positive count when some certificates in it failed, so
    // only 0 means that all of them parsed.
    parsed_ = mbedtls_x509_crt_parse_file(&context_, (kPki + name).c_str()) == 0;
  }
  ~Certificate() { mbedtls_x509_crt_free(&context_); }
  bool parsed() const { return parsed_; }
  mbedtls_x509_crt& get() { return context_; }

 private:
  mbedtls_x509_crt context_;
  bool parsed_ = false;
};

std::vector<uint8_t> ReadBytes(const std::string& path) {
  const std::string text = testing::ReadTestFile(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

// The log lines from the first that contains `marker` on.
std::string From(const std::string& log, const std::string& marker) {
  const size_t at = log.find(marker);
  // For a marker in the first line rfind finds no line end and gives npos; adding 1 wraps to 0, so
  // the text starts at the log's beginning. A missing marker gives an empty string, which fails
  // the comparison.
  return at == std::string::npos ? std::string() : log.substr(log.rfind('\n', at) + 1);
}

// A scrambled file image holding `record`, with a zero signature.
std::vector<uint8_t> UnsignedImage(const ClientConfiguration& record) {
  std::vector<uint8_t> image(kRuntimeConfigurationFileSize, 0);
  memcpy(image.data(), &kFileMagic, sizeof kFileMagic);
  memcpy(image.data() + kRuntimeConfigurationRecordOffset, &record, sizeof record);
  ScrambleBytes(image);
  return image;
}

class RuntimeConfigurationTest : public ::testing::Test {
 protected:
  // The key and certificate members were read during construction; a missing or unreadable file is
  // reported here and keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    ASSERT_TRUE(key_.parsed());
    ASSERT_TRUE(certificate_.parsed());
    ConfigFile file;
    ASSERT_TRUE(file.Parse(R"(runtime_configuration {
        max_active_game_instances = 2;
        anti_tamper_solution_name = "Denuvo";
        crash_reporter_name = "CrashReporter.exe"; })"));
    ASSERT_TRUE(holder_.Load(file));
    // WriteFile joins folder and file name without a separator, so the slash has to be part of the
    // folder.
    folder_ = dir_.path() + "/";
    path_ = folder_ + kRuntimeConfigurationFileName;
  }

  // GoogleTest builds a new fixture for each test, so a changed record or a written file does not
  // carry over to the next one.
  testing::ScopedTempDir dir_;
  Key key_{"game.key"};
  Certificate certificate_{"game.cer"};
  RuntimeConfiguration holder_;
  std::string folder_;
  std::string path_;
};

// Must agree with the settings SetUp parses. The version is not among them: loading the section
// supplies it.
const char kRecordLines[] =
    "[Info] Anti-cheat client configuration:\n"
    "[Info]     Version: 1\n"
    "[Info]     Maximum amount of active client instances: 2\n"
    "[Info]     Crash reporter name: CrashReporter.exe\n"
    "[Info]     Game binary anti tamper solution: Denuvo\n";

TEST_F(RuntimeConfigurationTest, WrittenFilePrintsTheRecordItWasWrittenWith) {
  CapturedLog writeLog;
  ASSERT_EQ(holder_.WriteFile(key_.get(), folder_), kOk);
  EXPECT_EQ(writeLog.str(),
            "[Info] The following configuration will be used by clients with the file present:\n" +
                std::string(kRecordLines) +
                "[Info] Anti-cheat client-side configuration file was successfully created: '" +
                path_ + "'.\n");

  std::vector<uint8_t> bytes = ReadBytes(path_);
  ASSERT_EQ(bytes.size(), kRuntimeConfigurationFileSize);
  uint32_t head;
  memcpy(&head, bytes.data(), sizeof head);
  EXPECT_NE(head, kFileMagic);  // scrambled, so the list action does not take it for a catalogue

  // Takes over while `writeLog` is still alive, so it holds the printer's lines alone; on return
  // std::cout goes back to `writeLog` first and then to its own buffer.
  CapturedLog printLog;
  EXPECT_EQ(RuntimeConfiguration::PrintFile(bytes), kOk);
  EXPECT_EQ(printLog.str(), kRecordLines);
}

TEST_F(RuntimeConfigurationTest, VerifyFileAcceptsOnlyTheUnchangedFileAndItsSigner) {
  {
    CapturedLog quiet;
    ASSERT_EQ(holder_.WriteFile(key_.get(), folder_), kOk);
  }
  // Kept unchanged as the source of each case below, because VerifyFile unscrambles its argument
  // and zeroes the signature range in it.
  const std::vector<uint8_t> good = ReadBytes(path_);
  ASSERT_EQ(good.size(), kRuntimeConfigurationFileSize);

  CapturedLog log;
  std::vector<uint8_t> bytes = good;
  EXPECT_TRUE(RuntimeConfiguration::VerifyFile(bytes, certificate_.get()));

  // Some of these bytes lie in the unused end of the signature field, which is zeroed before
  // hashing. They fail as well, since unscrambling carries a single flip down through all earlier
  // bytes to the hashed magic at 0.
  for (size_t i = 0; i < good.size(); ++i) {
    bytes = good;
    bytes[i] ^= 0x01;
    EXPECT_FALSE(RuntimeConfiguration::VerifyFile(bytes, certificate_.get())) << "byte " << i;
  }

  // Appended so that the first 1108 bytes still unscramble to the signed image.
  bytes = good;
  UnscrambleBytes(bytes);
  // The last image byte was scrambled with 0 as its successor, and a plain 0 behind it changes
  // nothing there. The new byte itself is stored as 0x9D * 1108 modulo 256, which is 0x84.
  bytes.push_back(0);
  ScrambleBytes(bytes);
  ASSERT_TRUE(std::equal(good.begin(), good.end(), bytes.begin()));
  EXPECT_FALSE(RuntimeConfiguration::VerifyFile(bytes, certificate_.get())) << "appended byte";

  bytes.assign(good.begin(), good.end() - 1);
  EXPECT_FALSE(RuntimeConfiguration::VerifyFile(bytes, certificate_.get())) << "1107 bytes";

  bytes = good;
  UnscrambleBytes(bytes);
  // One more than the 1024-byte field. It is set in the plain image, which is then scrambled
  // again, so that everything but the length is as it was written.
  const uint32_t tooLong = 1025;
  memcpy(bytes.data() + kRuntimeConfigurationSignatureLengthOffset, &tooLong, sizeof tooLong);
  ScrambleBytes(bytes);
  EXPECT_FALSE(RuntimeConfiguration::VerifyFile(bytes, certificate_.get()))
      << "signature length 1025";

  Certificate other("other_product.cer");
  ASSERT_TRUE(other.parsed());
  bytes = good;
  EXPECT_FALSE(RuntimeConfiguration::VerifyFile(bytes, other.get())) << "another key";

  // The capture has been in place since before the first check, so this covers the accepted file
  // and all the refused ones.
  EXPECT_EQ(log.str(), "");
}

TEST(RuntimeConfigurationFileTest, PrintFileRefusals) {
  ClientConfiguration record;
  ClearClientConfiguration(record);
  record.version = 1;
  record.maxActiveGameInstances = 1;
  const std::vector<uint8_t> valid = UnsignedImage(record);
  {
    SCOPED_TRACE("1107 bytes");
    std::vector<uint8_t> bytes(valid.begin(), valid.end() - 1);
    CapturedLog log;
    EXPECT_EQ(RuntimeConfiguration::PrintFile(bytes), kFileInvalid);
    EXPECT_EQ(log.str(),
              "[Err!] The provided file was too small to be a configuration file, file size: 1107, "
              "expected: 1108.\n");
  }
  // At these two sizes unscrambling changes nothing, so the buffer can be compared with its input
  // even though PrintFile unscrambles before it tests the size.
  for (const size_t size : {0, 1}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> bytes(size, 0x5A);
    CapturedLog log;
    EXPECT_EQ(RuntimeConfiguration::PrintFile(bytes), kFileInvalid);
    EXPECT_EQ(bytes, std::vector<uint8_t>(size, 0x5A));
    EXPECT_EQ(log.str(),
              "[Err!] The provided file was too small to be a configuration file, file size: " +
                  std::to_string(size) + ", expected: 1108.\n");
  }
  {
    SCOPED_TRACE("an unscrambled image");
    std::vector<uint8_t> bytes = valid;
    // PrintFile unscrambles these plain bytes once more, which destroys the magic at the front.
    UnscrambleBytes(bytes);
    CapturedLog log;
    EXPECT_EQ(RuntimeConfiguration::PrintFile(bytes), kFileInvalid);
    EXPECT_EQ(log.str(), "[Err!] Unsupported file format.\n");
  }
  {
    SCOPED_TRACE("version 2");
    // The version is judged by the record's own Print, after its heading and version line, so both
    // appear in the log before the error.
    record.version = 2;
    std::vector<uint8_t> bytes = UnsignedImage(record);
    CapturedLog log;
    EXPECT_EQ(RuntimeConfiguration::PrintFile(bytes), kCatalogueFileVersionUnsupported);
    EXPECT_EQ(log.str(),
              "[Info] Anti-cheat client configuration:\n[Info]     Version: 2\n"
              "[Err!] Called with an unsupported version!\n");
  }
  {
    SCOPED_TRACE("bytes behind the image are not printed");
    std::vector<uint8_t> bytes(valid);
    UnscrambleBytes(bytes);
    // The last image byte is now scrambled with 0x77 added. A reader that cut the buffer to 1108
    // bytes before unscrambling would get that byte 0x77 too high and the error would run down to
    // the magic, so kOk shows that the whole buffer was used.
    bytes.push_back(0x77);
    ScrambleBytes(bytes);
    CapturedLog log;
    EXPECT_EQ(RuntimeConfiguration::PrintFile(bytes), kOk);
    EXPECT_NE(log.str().find("[Info]     Crash reporter name: N/A\n"), std::string::npos);
  }
}

TEST(RuntimeConfigurationFileTest, ScramblingIsFixedAndUndoneExactly) {
  // Pins the rule and the multiplier that the client shares.
  std::vector<uint8_t> bytes = {0x01, 0x02, 0x03};
  ScrambleBytes(bytes);
  // Literal bytes, because the round trips below would still pass if both functions were changed
  // in the same way.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x03, 0xA2, 0x3D}));

  // The empty and one-byte buffers, the shortest one that changes, one whose positions stay below
  // 256, the file image, and the image with one byte appended.
  for (const size_t size : {0, 1, 2, 255, 1108, 1109}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> plain(size);
    for (size_t i = 0; i < size; ++i) plain[i] = static_cast<uint8_t>(i * 7 + 3);
    std::vector<uint8_t> scrambled = plain;
    ScrambleBytes(scrambled);
    // A single byte has no successor and a position of 0, so nothing is added to it.
    if (size > 1) {
      EXPECT_NE(scrambled, plain);
    }
    UnscrambleBytes(scrambled);
    EXPECT_EQ(scrambled, plain);
  }
}

TEST_F(RuntimeConfigurationTest, WriteFailuresKeepTheEarlierFile) {
  {
    CapturedLog quiet;
    ASSERT_EQ(holder_.WriteFile(key_.get(), folder_), kOk);
  }
  const std::string earlier = testing::ReadTestFile(path_);
  // Makes the record differ from the one on disk, so that the comparison with `earlier` would
  // notice a replaced file.
  holder_.clientConfiguration.maxActiveGameInstances = 9;
  {
    SCOPED_TRACE("the write fails part-way");
    // Less than the 1108 bytes of the image, so the file can be created but not written in full.
    FileSizeLimit limit(512);
    ASSERT_TRUE(limit.active());
    CapturedLog log;
    EXPECT_EQ(holder_.WriteFile(key_.get(), folder_), kFennrickIOError);
    EXPECT_NE(log.str().find("[Err!] Error writing to file stream: '" + path_ + "'\n"),
              std::string::npos);
    EXPECT_EQ(log.str().find("successfully created"), std::string::npos);
  }
  {
    SCOPED_TRACE("signing fails");
    // Initialised but holding no key. The log below has no line about the signature's size, so
    // this context gets past the size check and is refused later, before a file is touched.
    mbedtls_pk_context noKey;
    mbedtls_pk_init(&noKey);
    CapturedLog log;
    EXPECT_EQ(holder_.WriteFile(noKey, folder_), kMbedTlsGenericError);
    EXPECT_EQ(log.str(), "[Info] Failed to generate RSA signature for the configuration data.\n");
    mbedtls_pk_free(&noKey);
  }
  EXPECT_EQ(testing::ReadTestFile(path_), earlier);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    names.push_back(entry.path().filename().string());
  }
  // The directory holds the earlier file alone, so the failed write left no partial or temporary
  // file behind.
  EXPECT_EQ(names, std::vector<std::string>{kRuntimeConfigurationFileName});

  // A file that cannot be created, or a target that cannot be replaced, is a file not created.
  const std::string blocked = folder_ + "blocked/";
  // Puts a folder with a file in it where runtime.conf should go; a file cannot be renamed over
  // that.
  ASSERT_TRUE(testing::WriteTestFile(blocked + kRuntimeConfigurationFileName + "/inside", "kept"));
  for (const std::string& folder : {folder_ + "missing/", blocked}) {
    SCOPED_TRACE(folder);
    CapturedLog log;
    EXPECT_EQ(holder_.WriteFile(key_.get(), folder), kFennrickIOError);
    // WriteFile logs the configuration before it tries to create the file, so those lines are cut
    // off first.
    EXPECT_EQ(From(log.str(), "Could not create"),
              "[Err!] Could not create file: '" + folder +
                  "runtime.conf'. Try running the tool with admin privileges.\n");
  }
  EXPECT_FALSE(std::filesystem::exists(folder_ + "missing/"));
  EXPECT_EQ(testing::ReadTestFile(blocked + kRuntimeConfigurationFileName + "/inside"), "kept");
  // The one entry is the folder that blocks the name; a leftover temporary file would make it two.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(blocked),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(RuntimeConfigurationTest, SignatureArguments) {
  // The fill shows which bytes a call has written. The 99 below is likewise neither of the lengths
  // expected later, 0 and 256.
  std::vector<uint8_t> signature(512, 0xAA);
  size_t length = 99;
  const uint8_t data[1] = {0};
  {
    CapturedLog log;
    EXPECT_FALSE(GenerateRsaSignature(nullptr, data, 1, signature.data(), 512, &length));
    EXPECT_FALSE(GenerateRsaSignature(&key_.get(), nullptr, 1, signature.data(), 512, &length));
    EXPECT_FALSE(GenerateRsaSignature(&key_.get(), data, 1, nullptr, 512, &length));
    EXPECT_FALSE(GenerateRsaSignature(&key_.get(), data, 1, signature.data(), 512, nullptr));
    std::string fourTimes;
    for (int i = 0; i < 4; ++i) fourTimes += "[Err!] Called with invalid parameters.\n";
    EXPECT_EQ(log.str(), fourTimes);
    // The null checks come before the first write, so not even the first byte is cleared.
    EXPECT_EQ(signature, std::vector<uint8_t>(512, 0xAA));
  }
  {
    SCOPED_TRACE("a buffer smaller than the key's signature is not written past its first byte");
    CapturedLog log;
    // One byte less than this key's signature of 256. The length and the first byte are reset
    // before the size is judged, which is why the comparison below starts at the second byte.
    EXPECT_FALSE(GenerateRsaSignature(&key_.get(), data, 1, signature.data(), 255, &length));
    EXPECT_EQ(length, 0u);
    EXPECT_TRUE(std::all_of(signature.begin() + 1, signature.end(),
                            [](uint8_t b) { return b == 0xAA; }));
    EXPECT_EQ(log.str(),
              "[Err!] The private key's signature can take 256 bytes, more than the 255 bytes of "
              "the signature field.\n");
  }
  {
    SCOPED_TRACE("no data bytes are signed");
    // The capacity is exactly the signature's length, the smallest that is accepted.
    EXPECT_TRUE(GenerateRsaSignature(&key_.get(), data, 0, signature.data(), 256, &length));
    EXPECT_EQ(length, 256u);
  }
}

// A DER certificate for kProductId with the key of game.key, issued by the development CA (the
// built-in one, whose key lies in pki/dev/) and signed with SHA-1; empty when it could not be
// made.
std::vector<uint8_t> IssueSha1GameCertificate() {
  Key subjectKey("game.key");
  // Key puts tests/pki/ in front, so the two steps up lead to the source root.
  Key caKey("../../pki/dev/ca.key");
  RuntimeConfiguration holder;
  CertificateContext ca;
  if (!subjectKey.parsed() || !caKey.parsed() ||
      mbedtls_x509_crt_parse_der(&ca.get(), holder.caCertificate.data(),
                                 holder.caCertificate.size()) != 0) {
    return {};
  }
  char issuer[512];
  // The CA's own subject becomes the issuer name below, since verification looks for the issuer by
  // comparing the two names.
  if (mbedtls_x509_dn_gets(issuer, sizeof issuer, &ca.get().subject) < 0) return {};
  const std::string subject = std::string("CN=") + kProductId;

  mbedtls_x509write_cert writer;
  mbedtls_x509write_crt_init(&writer);
  mbedtls_mpi serial;
  mbedtls_mpi_init(&serial);
  RandomGenerator random;
  std::vector<uint8_t> buffer(4096);
  // Stays negative when a step in the condition fails, so every failure reaches the clean-up and
  // then the empty return.
  int written = -1;
  // Stops at the first step that fails. The setters in the body return nothing, so they need no
  // place in the chain.
  if (random.Seed() == 0 && mbedtls_mpi_lset(&serial, 0x7001) == 0 &&
      mbedtls_x509write_crt_set_serial(&writer, &serial) == 0 &&
      mbedtls_x509write_crt_set_validity(&writer, "20240101000000", "20991231235959") == 0 &&
      mbedtls_x509write_crt_set_issuer_name(&writer, issuer) == 0 &&
      mbedtls_x509write_crt_set_subject_name(&writer, subject.c_str()) == 0) {
    mbedtls_x509write_crt_set_version(&writer, MBEDTLS_X509_CRT_VERSION_3);
    mbedtls_x509write_crt_set_md_alg(&writer, MBEDTLS_MD_SHA1);
    mbedtls_x509write_crt_set_subject_key(&writer, &subjectKey.get());
    mbedtls_x509write_crt_set_issuer_key(&writer, &caKey.get());
    written = mbedtls_x509write_crt_der(&writer, buffer.data(), buffer.size(),
                                        mbedtls_ctr_drbg_random, random.generator());
  }
  // `serial` and `writer` have no scope owner, so no return may come between their initialisation
  // and these two calls.
  mbedtls_mpi_free(&serial);
  mbedtls_x509write_crt_free(&writer);
  // A positive result is the DER length: 700 bytes would lie at offsets 3396 to 4095 of the
  // buffer.
  if (written <= 0) return {};
  // The writer fills the buffer from its end.
  return std::vector<uint8_t>(buffer.end() - written, buffer.end());
}

TEST(RuntimeConfigurationCertificateTest, AcceptsSha1SignedCertificatesLikeTheCatalogueCheck) {
  FENNRICK_SKIP_UNLESS_DEVELOPMENT_TRUST_ANCHOR();
  const std::vector<uint8_t> der = IssueSha1GameCertificate();
  ASSERT_FALSE(der.empty());
  CertificateContext certificate;
  ASSERT_EQ(mbedtls_x509_crt_parse_der(&certificate.get(), der.data(), der.size()), 0);

  // The library's own default profile refuses the SHA-1 signature, so this certificate tells the
  // shared profile apart from it.
  RuntimeConfiguration holder;
  CertificateContext ca;
  ASSERT_EQ(mbedtls_x509_crt_parse_der(&ca.get(), holder.caCertificate.data(),
                                       holder.caCertificate.size()),
            0);
  uint32_t flags = 0;
  // No CRL is passed, so revocation plays no part in this refusal; the flag checked below ties it
  // to the signature's digest.
  EXPECT_NE(mbedtls_x509_crt_verify_with_profile(&certificate.get(), &ca.get(), nullptr,
                                                 &mbedtls_x509_crt_profile_default, kProductId,
                                                 &flags, nullptr, nullptr),
            0);
  EXPECT_NE(flags & MBEDTLS_X509_BADCERT_BAD_MD, 0u);

  CapturedLog log;
  // The same certificate passes here, with the CRL applied too. With the library's default profile
  // in its place this call would fail as the one above did.
  EXPECT_TRUE(holder.VerifyCertificate(certificate.get(), kProductId));
  EXPECT_EQ(log.str(), std::string("[Info] Successfully verified the certificate for product ") +
                           "ID: " + kProductId + "\n");
}

TEST(RuntimeConfigurationCertificateTest, ChecksAgainstTheBuiltInTrustMaterial) {
  FENNRICK_SKIP_UNLESS_DEVELOPMENT_TRUST_ANCHOR();
  const struct {
    const char* name;
    const char* file;
    const char* productId;
    bool result;
  } rows[] = {
      {"good certificate", "game.cer", kProductId, true},
      {"name differs only in letter case", "game.cer", "fennricktestgame", true},
      {"another product identifier", "other_product.cer", kProductId, false},
      {"expected another product", "game.cer", "OtherTestGame", false},
      {"expired", "expired.cer", kProductId, false},
      {"revoked", "revoked.cer", kProductId, false},
      {"another CA", "other_ca.cer", kProductId, false},
  };
  RuntimeConfiguration holder;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Certificate certificate(row.file);
    ASSERT_TRUE(certificate.parsed());
    CapturedLog log;
    EXPECT_EQ(holder.VerifyCertificate(certificate.get(), row.productId), row.result);
    // The refusals log the same line whatever the cause, so a row's reason can be seen only from
    // its name.
    EXPECT_EQ(log.str(), std::string(row.result ? "[Info] Successfully verified"
                                                : "[Err!] Failed to verify") +
                             " the certificate for product ID: " + row.productId + "\n");
  }

  Certificate certificate("game.cer");
  ASSERT_TRUE(certificate.parsed());
  RuntimeConfiguration brokenCa;
  // 0x30 opens a DER SEQUENCE and, read again as the length, claims 48 bytes where only 14 are
  // left, so parsing is bound to fail. One holder gets a broken CA and the other a broken CRL, so
  // that each failure is met on its own.
  brokenCa.caCertificate.assign(16, 0x30);
  RuntimeConfiguration brokenCrl;
  brokenCrl.crl.assign(16, 0x30);
  {
    CapturedLog log;
    EXPECT_FALSE(brokenCa.VerifyCertificate(certificate.get(), kProductId));
    // rfind from position 0 tests for a prefix. FFFF is the upper half of a negative error code
    // printed as unsigned; the digits after it are left open.
    EXPECT_EQ(log.str().rfind("[Err!] Parsing embedded CA certificate failed with FFFF", 0), 0u)
        << log.str();
  }
  {
    CapturedLog log;
    // The CA in this holder is intact, so the call gets past that step and fails at the CRL.
    EXPECT_FALSE(brokenCrl.VerifyCertificate(certificate.get(), kProductId));
    EXPECT_EQ(log.str().rfind("[Err!] Parsing embedded CRL failed with FFFF", 0), 0u)
        << log.str();
  }
}

}  // namespace
}  // namespace fennrick
