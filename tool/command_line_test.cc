/*
 * Feeds argument vectors to Application::ParseCommandLine and compares all that it leaves behind
 * as one line of text, then tests PrintUsage on its own. Each table row goes through the same
 * path: reset the shared application object, build the vector, parse, describe the object, and
 * compare with the expected line after its {root} placeholders are filled in. No action is run, so
 * the key, certificate and configuration names in the rows need not exist as files.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/log.h"
#include "tests/argument_vector.h"
#include "tests/flush_counting_buffer.h"
#include "tests/run_fennrick.h"
#include "tests/scoped_temp_dir.h"
#include "tool/application.h"
#include "tool/command_line.h"

namespace fennrick {
namespace {

using testing::ArgumentVector;
using testing::ScopedTempDir;
using testing::WriteTestFile;

// Parses command lines into the one application object. Before each test (and each row) the
// object gets back the values it is built with; the working directory is a temporary directory holding
// "file.bin" and "sub/"; the working directory, the verbosity and standard output are restored
// afterwards.
class ParseCommandLineTest : public ::testing::Test {
 protected:
  // The order matters: the working directory is read before chdir replaces it, and the verbosity
  // is saved before ResetApplication, which writes the saved value back.
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    ASSERT_TRUE(WriteTestFile(dir_.Join("file.bin"), "0123456789"));
    // Present only so that "sub/" exists for the list and verify rows; its content is not read.
    ASSERT_TRUE(WriteTestFile(dir_.Join("sub/inner"), "x"));
    char buffer[PATH_MAX];
    ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
    savedCwd_ = buffer;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    // The temporary path may contain a symbolic link. The parse stores resolved paths, so the
    // expected ones have to start from the resolved root as well.
    ASSERT_NE(realpath(dir_.path().c_str(), buffer), nullptr);
    root_ = buffer;
    savedVerbosity_ = gLogVerbosity;
    savedOut_ = std::cout.rdbuf(out_.rdbuf());
    ResetApplication();
  }
  void TearDown() override {
    // The buffer belongs to out_, which is destroyed with the fixture, so std::cout has to let go
    // of it here or later output would go to a dead buffer.
    std::cout.rdbuf(savedOut_);
    gLogVerbosity = savedVerbosity_;
    EXPECT_EQ(chdir(savedCwd_.c_str()), 0);
  }

  // Gives the application object back the values it is built with, and the verbosity the one
  // it had before the test.
  void ResetApplication() {
    // A row with -v leaves the level at 4; without this line the next row would report v=4 as
    // well.
    gLogVerbosity = savedVerbosity_;
    Application& app = Application::Instance();
    app.action = kActionNone;
    app.privateKeyPath = "base_private.key";
    app.certificatePath = "base_public.cer";
    app.configPath = "anticheat_fennrick.cfg";
    app.gameDev = false;
    // The output name is cleared here rather than set to "base", so "out=base" in a row shows that
    // the parse itself supplied it.
    for (std::string* text : {&app.outputName, &app.crlPath, &app.targetFile,
                              &app.targetGameDirectory, &app.listPath, &app.verifyDirectory,
                              &app.productId, &app.programPath}) {
      text->clear();
    }
  }

  // The parse result and every member the parse may set, in one line.
  static std::string Describe(ResultCode result) {
    // Describing the whole state at once lets a row catch a member that changed by accident. An
    // empty string leaves nothing after its '=', and gameDev prints as 0 or 1.
    const Application& app = Application::Instance();
    std::ostringstream text;
    text << "result=" << result << " action=" << app.action << " id=" << app.productId
         << " game=" << app.targetGameDirectory << " cfg=" << app.configPath
         << " out=" << app.outputName << " key=" << app.privateKeyPath
         << " cert=" << app.certificatePath << " crl=" << app.crlPath
         << " target=" << app.targetFile << " list=" << app.listPath
         << " verify=" << app.verifyDirectory << " dev=" << app.gameDev
         << " v=" << gLogVerbosity << " prog=" << app.programPath;
    return text.str();
  }

  // "{root}" in `text` stands for the temporary directory with its links resolved.
  std::string Expand(std::string text) const {
    // The 6 is the length of "{root}". Each search resumes where the last replacement began, so
    // later placeholders are found too; root_ must not contain the placeholder itself, or the loop
    // would not end.
    for (size_t at = text.find("{root}"); at != std::string::npos; at = text.find("{root}", at)) {
      text.replace(at, 6, root_);
    }
    return text;
  }

  ScopedTempDir dir_{"fennrick-parse"};
  std::string root_;
  std::string savedCwd_;
  uint32_t savedVerbosity_ = 0;
  // Collects what reaches std::cout during a test. The empty-vector test reads it back; for the
  // table rows it only keeps the output out of the test log.
  std::ostringstream out_;
  std::streambuf* savedOut_ = nullptr;
};

// What each accepted or refused command line leaves in the application object.
TEST_F(ParseCommandLineTest, MembersAndActionFromTheCommandLine) {
  // Holds the fields from cfg to target in the order Describe prints them. A field added or moved
  // there has to be matched here and in the rows that spell these fields out.
  const std::string defaults =
      " cfg=anticheat_fennrick.cfg out=base key=base_private.key cert=base_public.cer crl= "
      "target=";
  struct Row {
    const char* name;
    // Leaves out the program name; ArgumentVector supplies "fennrick" as element 0, which is where
    // "prog=fennrick" comes from.
    std::vector<std::string> args;
    std::string expected;
  };
  // The tail of each expected line tells how far the parse got: prog is empty when it returned
  // from inside the option loop and "fennrick" when it passed the loop. The v field is 4 after -v
  // and otherwise the level from before the test, which the rows take to be 3. Shortened names are
  // covered too: "-p" for the product id, "l" for list and "ve" for verify.
  const Row rows[] = {
      {"generate with the default files and output name",
       {"-productid", "X", "-target_game_dir", "g"},
       "result=0 action=1 id=X game=g" + defaults + " list= verify= dev=0 v=3 prog=fennrick"},
      {"configuration file given first, flags anywhere",
       {"my.cfg", "-gamedev", "-p", "X", "-target_game_dir", "g", "-v"},
       "result=0 action=1 id=X game=g cfg=my.cfg out=base key=base_private.key "
       "cert=base_public.cer crl= target= list= verify= dev=1 v=4 prog=fennrick"},
      {"every path option, the last output name wins",
       {"-outname", "a", "-inkey=k.key", "-incert", "c.cer", "-incrl", "r.crl", "-outname", "b",
        "-productid", "X", "-target_game_dir", "g"},
       "result=0 action=1 id=X game=g cfg=anticheat_fennrick.cfg out=b key=k.key cert=c.cer "
       "crl=r.crl target= list= verify= dev=0 v=3 prog=fennrick"},
      {"target file keeps the default configuration path",
       {"-target_file", "f.pak", "-productid", "X", "-target_game_dir", "g"},
       "result=0 action=1 id=X game=g cfg=anticheat_fennrick.cfg out=base key=base_private.key "
       "cert=base_public.cer crl= target=f.pak list= verify= dev=0 v=3 prog=fennrick"},
      {"empty verify argument counts as not given",
       {"-productid", "X", "verify", "", "-target_game_dir", "g"},
       "result=0 action=1 id=X game=g" + defaults + " list= verify= dev=0 v=3 prog=fennrick"},
      {"list resolves against the working directory and ignores a positional",
       {"l", "sub/../file.bin", "extra.cfg"},
       "result=0 action=2 id= game=" + defaults +
           " list={root}/file.bin verify= dev=0 v=3 prog=fennrick"},
      {"verify of '.' gets one trailing slash",
       {"-productid", "X", "verify", "."},
       "result=0 action=3 id=X game=" + defaults +
           " list= verify={root}/ dev=0 v=3 prog=fennrick"},
      {"verify of a path ending in '/' keeps one slash",
       {"ve", "sub/", "-productid", "X"},
       "result=0 action=3 id=X game=" + defaults +
           " list= verify={root}/sub/ dev=0 v=3 prog=fennrick"},
      {"help ends the parse before the error after it",
       {"-productid", "X", "--help", "-bogus"},
       "result=0 action=0 id=X game=" + defaults + " list= verify= dev=0 v=3 prog="},
      {"version ignores everything after it",
       {"--version", "-productid", "X"},
       "result=0 action=0 id= game=" + defaults + " list= verify= dev=0 v=3 prog="},
      {"a refused option keeps what was parsed before it",
       {"-v", "-productid", "X", "-bogus", "-outname", "m"},
       "result=1 action=0 id=X game=" + defaults + " list= verify= dev=0 v=4 prog="},
      {"a refusal after the options still records the program path",
       {"-productid", "X"},
       "result=1 action=0 id=X game=" + defaults + " list= verify= dev=0 v=3 prog=fennrick"},
      {"verify and list together select nothing",
       {"-productid", "X", "verify", ".", "list", "file.bin"},
       "result=1 action=0 id=X game=" + defaults + " list= verify= dev=0 v=3 prog=fennrick"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Needed for every row, since a product id left by one row would satisfy the check in the next
    // and show up in its result.
    ResetApplication();
    // Built anew for each row because the parse may reorder the vector.
    ArgumentVector argv(row.args);
    const ResultCode result = Application::Instance().ParseCommandLine(argv.count(), argv.data());
    EXPECT_EQ(Describe(result), Expand(row.expected));
  }
}

// A count of 0 with a lone null entry is what a program started without any arguments receives.
// There is no element 0 to copy, so programPath has to stay empty.
TEST_F(ParseCommandLineTest, EmptyArgumentVectorIsRefusedWithoutProgramPath) {
  char* none[] = {nullptr};
  EXPECT_EQ(Application::Instance().ParseCommandLine(0, none), kFennrickUsageError);
  EXPECT_EQ(Application::Instance().programPath, "");
  EXPECT_EQ(Application::Instance().action, kActionNone);
  // The expected text comes from PrintUsage itself, written to a second buffer so that it does not
  // mix with the fixture's capture. Equality then shows that the refusal printed the usage text
  // once and nothing else.
  std::ostringstream usage;
  std::streambuf* saved = std::cout.rdbuf(usage.rdbuf());
  PrintUsage(false);
  std::cout.rdbuf(saved);
  EXPECT_EQ(out_.str(), usage.str());
}

// The usage and help texts bypass the logger; they are flushed like its finished lines.
TEST(PrintUsageTest, FlushesWhatItWrote) {
  const std::string usage = testing::kUsage;
  testing::CapturedStdout out;
  for (const bool withHelp : {false, true}) {
    SCOPED_TRACE(withHelp ? "with help" : "usage only");
    PrintUsage(withHelp);
    const testing::FlushCountingBuffer::Taken taken = out.Take();
    // Together with the size check below, this requires the plain call to print exactly the usage
    // text, and the help call to print the same text followed by more.
    EXPECT_EQ(taken.text.rfind(usage, 0), 0u) << taken.text;
    EXPECT_EQ(taken.text.size() > usage.size(), withHelp);
    EXPECT_TRUE(taken.flushed);
  }
}

}  // namespace
}  // namespace fennrick
