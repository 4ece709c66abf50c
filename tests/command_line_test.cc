// End-to-end runs of the built binary over command lines that are refused, answered with help or
// the version, or accepted; standard output is compared exactly, standard error must stay empty.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/run_fennrick.h"
#include "tests/scoped_temp_dir.h"

namespace fennrick::testing {
namespace {

// Runs the built binary on tables of command lines and compares its exit status and output with
// text put together from the constants below. A table row goes through Expand, which fills in the
// temporary directory, then RunFennrick; the expected output is ExpectedPreamble of those same
// arguments followed by the row's own text. Refused and answered command lines are compared in
// full, because the parser alone writes their output. Where an action takes over, just the start
// of the output is compared, together with the exit status. Files named in the rows must be
// written before the runs start.
const char* const kHelpLines[] = {
    "This utility generates signed runtime configuration files which are used to verify file "
    "integrity and pass parameters",
    "specific to your game to the anti-cheat.",
    "",
    "There are three modes of operation: generate, verify, and list",
    "  Generate (default):",
    "    Given a config file, private key, signed certificate, and optional certificate "
    "revocation list, a new catalogue will be created.",
    "    If the certificate is not a mod certificate, a signed runtime configuration file will "
    "also be created.",
    "",
    "    Args:",
    "      -productid: Velmora product identifier.",
    "      -inkey: Private key filename, downloaded from developer portal or generated for mod "
    "usage (default 'base_private.key')",
    "      -incert: Certificate filename that corresponds with inkey (default 'base_public.cer')",
    "      -incrl: Optional certificate revocation list to block mod certificates that were "
    "previously issued, only applicable for base catalog file",
    "      -outname: Base filename for output, e.g. 'base', 'mod1', etc. (default 'base')",
    "      -target_game_dir: The game distribution's root directory",
    "      -target_file: Ignore config_file and create a catalogue containing this one file only "
    "(for packed mods)",
    "      -config_file: config file describing which files to hash (default "
    "'anticheat_fennrick.cfg') and additional options to pass to the anti-cheat.",
    "",
    "    Examples: fennrick -inkey 3f1c9a7e5b2d4f6081a3c5e7092b4d6f_private.key -incert "
    "3f1c9a7e5b2d4f6081a3c5e7092b4d6f_cert.cer",
    "              fennrick -incert mod1.cer -inkey mod1_private.key -outname mod1 mod1.cfg",
    "  Verify:    Given a game root directory containing runtime configuration files, the "
    "contents will be verified.",
    "",
    "    Args:",
    "      dir: A game's root directory",
    "",
    "    Examples: fennrick -productid 3f1c9a7e5b2d4f6081a3c5e7092b4d6f verify C:\\Games\\MyGame",
    "  List:",
    "    Given a generated .bin file, display the path of each file listed in the catalogue.",
    "    Given a generated .conf file, the options passed to the anti-cheat client at runtime "
    "will be displayed.",
    "",
    "    Args:",
    "      path: Path to .bin file.",
    "",
    "    Examples: fennrick list C:\\Games\\MyGame\\Ondrafel\\Certificates\\base.bin",
    "              fennrick list C:\\Games\\MyGame\\Ondrafel\\Certificates\\runtime.conf",
    "",
    "  Universal args:",
    "    --help: Display this usage information and exit",
    "    -productid: The Velmora ProductId of the game being worked on",
    "    -v: Verbose mode for troubleshooting",
    "",
    "  Issues with using quotes:",
    "    The tool expects that if quotes are being used, they wrap either the option or the "
    "associated argument. For example:",
    "      \"-productid\" \"7d2e4c6a8b0f1e3d5c7a9b2e4f6a8c0d\" will work, but",
    "      \"-productid 7d2e4c6a8b0f1e3d5c7a9b2e4f6a8c0d\" will not",
};

// Joins kHelpLines into the block expected after the usage text when help is asked for. An array
// element is one output line: neighbouring literals without a comma between them merge into one
// element, so a comma lost or added in the array moves a line break. The "" elements become blank
// lines.
std::string HelpText() {
  std::string text;
  for (const char* line : kHelpLines) text += std::string(line) + "\n";
  return text;
}

// Fits rows that pass exactly "X" as the product identifier. The log quotes the value given, so a
// row with another value has to spell out its own line, as the one with an empty identifier does.
const std::string kParsedId = "[Info] Parsed Velmora product id: 'X'.\n";
// "g" is never created in the temporary directory. The rows that use it are expected to fail on
// another check, so no line about an unresolved path appears in their output.
const std::string kParsedGameDir = "[Info] Parsed target game directory: 'g'.\n";
// The rows that end with this error expect no usage text after it, unlike those that end with
// kNoGameDir.
const std::string kNoProductId = "[Err!] ProductId argument must be specified.\n";
const std::string kNoGameDir =
    "[Err!] target_game_dir argument must be specified as either absolute or relative path for "
    "the signed files generation.\n";

// `path` is the argument as typed, not an absolute form of it: "missing/dir" is expected back as
// 'missing/dir', although the run has a working directory to resolve it against.
std::string Unresolved(const std::string& path) {
  return "[Err!] The provided working directory path couldn't be resolved, please make sure it's "
         "a valid path: '" + path + "'.\n";
}

// "{dir}" in an argument stands for the test's temporary directory, which is also the working
// directory of the run and holds the 10-byte file "file.bin".
std::vector<std::string> Expand(const std::vector<std::string>& args, const std::string& dir) {
  std::vector<std::string> expanded;
  // Taken by value, so the replacement changes a copy and the table row keeps its placeholder.
  for (std::string arg : args) {
    const size_t at = arg.find("{dir}");
    // 5 is the length of "{dir}". Only the first occurrence in an argument is replaced: with dir
    // "/tmp/t", "{dir}/file.bin" becomes "/tmp/t/file.bin". An argument without the placeholder
    // passes through unchanged.
    if (at != std::string::npos) arg.replace(at, 5, dir);
    expanded.push_back(arg);
  }
  return expanded;
}

// One command line that ends in the parser or its checks. `expectedAfterPreamble` is everything
// that follows the version line and argument log, so it is empty when nothing more may be printed.
struct RefusedOrAnswered {
  const char* name;
  std::vector<std::string> args;
  std::string expectedAfterPreamble;
  int exitStatus;
};

TEST(CommandLineTest, RefusedAndAnsweredCommandLines) {
  ScopedTempDir dir("fennrick-cli");
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(WriteTestFile(dir.Join("file.bin"), "0123456789"));
  const std::string usage = kUsage;
  const std::string help = HelpText();

  // Options are handled from left to right, so a row expects the "Parsed" lines of those before
  // the failing one: "-target_game_dir g -productid" logs the directory, then stops at the missing
  // value. An abbreviation must fit one option only: "--h" is accepted, while "-in" could be
  // inkey, incert or incrl. Checks on the combination come after parsing, which is why
  // "-productid=" still logs '' before it is refused as not given. Help and version exit with 0,
  // the refusals with 1.
  const RefusedOrAnswered cases[] = {
      {"no arguments", {}, usage, 1},
      {"help", {"--help"}, usage + help, 0},
      {"question mark after options", {"-productid", "X", "-?"}, kParsedId + usage + help, 0},
      {"help abbreviated", {"--h"}, usage + help, 0},
      {"version", {"--version"}, "", 0},
      {"version ignores what follows", {"--ver", "-bogus", "list"}, "", 0},
      {"help after an error is never reached", {"-bogus", "--help"}, usage, 1},
      {"config_file is no option",
       {"-productid", "X", "-target_game_dir", "g", "-config_file", "c.cfg"},
       kParsedId + kParsedGameDir + usage, 1},
      {"ambiguous abbreviation", {"-in", "k.key"}, usage, 1},
      {"missing value", {"-target_game_dir", "g", "-productid"}, kParsedGameDir + usage, 1},
      {"value beginning with a hyphen", {"-productid", "-v"}, usage, 1},
      {"value on an option that takes none", {"-gamedev=yes"}, usage, 1},
      {"only positional arguments", {"a.cfg", "b.cfg"}, usage, 1},
      {"capitalised word is positional", {"Verify", "{dir}"}, usage, 1},
      {"generate without product id", {"-target_game_dir", "g"}, kParsedGameDir + kNoProductId, 1},
      {"empty product id counts as not given",
       {"-productid=", "-target_game_dir", "g"},
       "[Info] Parsed Velmora product id: ''.\n" + kParsedGameDir + kNoProductId, 1},
      {"generate without game directory", {"-productid", "X"}, kParsedId + kNoGameDir + usage, 1},
      {"empty verify directory counts as not given",
       {"-productid", "X", "verify", ""}, kParsedId + kNoGameDir + usage, 1},
      {"two positional arguments",
       {"a.cfg", "-productid", "X", "-target_game_dir", "g", "b.cfg"},
       kParsedId + kParsedGameDir + usage, 1},
      {"positional given first with target_file",
       {"a.cfg", "-target_file", "f.pak", "-productid", "X", "-target_game_dir", "g"},
       "[Info] Parsed target filename: 'f.pak'.\n" + kParsedId + kParsedGameDir +
           "[Err!] target_file and config_file arguments cannot be used together.\n" + usage,
       1},
      {"verify without product id", {"verify", "{dir}"}, kNoProductId, 1},
      {"verify and list together",
       {"-productid", "X", "verify", "{dir}", "list", "{dir}/file.bin"},
       kParsedId + "[Err!] Verify and List arguments cannot be used together.\n" + usage, 1},
      {"verify directory that does not exist",
       {"-productid", "X", "ve", "missing/dir"}, kParsedId + Unresolved("missing/dir") + usage, 1},
      {"list file that does not exist", {"list", "missing.bin"},
       Unresolved("missing.bin") + usage, 1},
      {"every option logs what it parsed",
       {"-inkey=k.key", "-incert", "c.cer", "-incrl", "r.crl", "-outname", "a", "-outname", "b",
        "-productid", "X"},
       "[Info] Parsed private key filename: 'k.key'.\n"
       "[Info] Parsed certificate filename: 'c.cer'.\n"
       "[Info] Parsed certificate revocation list: 'r.crl'.\n"
       "[Info] Parsed output catalogue filename: 'a'.\n"
       "[Info] Parsed output catalogue filename: 'b'.\n" +
           kParsedId + kNoGameDir + usage,
       1},
  };
  for (const RefusedOrAnswered& c : cases) {
    SCOPED_TRACE(c.name);
    // Expanded once and used for both the run and the preamble, which lists the arguments as the
    // binary received them; the unexpanded row would not match.
    const std::vector<std::string> args = Expand(c.args, dir.path());
    const RunResult run = RunFennrick(args, dir.path());
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.out, ExpectedPreamble(args) + c.expectedAfterPreamble);
    EXPECT_EQ(run.err, "");
  }
}

// Names on the command line are shown as every name in the log is: a control character or '<'
// as its code, so that an argument cannot act on the terminal, in the argument log and in the
// line that says what was parsed alike.
TEST(CommandLineTest, ArgumentsAreShownWithControlBytesEscaped) {
  // The bytes are 1b (escape), 07 (bell), 3c ('<') and 0a (newline). Unescaped, the newline would
  // let the argument start a line that looks like a real "[Err!]" entry; '<' is coded too, so that
  // a typed "<1b>" can't be mistaken for an escaped byte.
  const std::vector<std::string> args = {"-inkey=k\x1b[2J.key", "-outname", "a\x07<b\n[Err!]",
                                         "-productid", "X"};
  const RunResult run = RunFennrick(args);
  EXPECT_EQ(run.exitStatus, 1);
  // The preamble is written out here instead of coming from ExpectedPreamble, so the escapes are
  // checked against literal text. No game directory is given, so the run ends at that check and no
  // action starts.
  EXPECT_EQ(run.out, "Anti-Cheat Fennrick v2.2.1\n\n"
                     "[Info] Provided command line arguments:\n"
                     "[Info]     arg[0]: " FENNRICK_BINARY "\n"
                     "[Info]     arg[1]: -inkey=k<1b>[2J.key\n"
                     "[Info]     arg[2]: -outname\n"
                     "[Info]     arg[3]: a<07><3c>b<0a>[Err!]\n"
                     "[Info]     arg[4]: -productid\n"
                     "[Info]     arg[5]: X\n"
                     "[Info] Parsed private key filename: 'k<1b>[2J.key'.\n"
                     "[Info] Parsed output catalogue filename: 'a<07><3c>b<0a>[Err!]'.\n" +
                         kParsedId + kNoGameDir + kUsage);
  EXPECT_EQ(run.err, "");
}

// Has no exit status, since that depends on the action and not on the parse.
struct Accepted {
  const char* name;
  std::vector<std::string> args;
  std::string parseOutput;  // what the parse logs before the action takes over
};

// These command lines pass validation; what follows belongs to the selected action, so only the
// parse's own output is compared, and it must not end in the usage text or status 1.
TEST(CommandLineTest, AcceptedCommandLinesReachTheirAction) {
  ScopedTempDir dir("fennrick-cli");
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(WriteTestFile(dir.Join("file.bin"), "0123456789"));
  // Built at run time because these rows need a directory that exists, and the log shows its path
  // as passed.
  const std::string parsedDir = "[Info] Parsed target game directory: '" + dir.path() + "'.\n";

  // "-target_g" is long enough to tell target_game_dir from target_file. "-gamedev" logs no line
  // of its own. With list, later options are still parsed and logged, though "extra.cfg" is
  // ignored. Relative names such as "file.bin" and "." resolve because the run starts in the
  // temporary directory.
  const Accepted cases[] = {
      {"generate with defaults", {"-productid", "X", "-target_game_dir", "{dir}"},
       kParsedId + parsedDir},
      {"options mixed with the configuration file",
       {"game.cfg", "-productid", "X", "-gamedev", "-target_game_dir", "{dir}", "-v"},
       kParsedId + parsedDir},
      {"generate with target_file", {"-target_file=file.bin", "-p", "X", "-target_g", "{dir}"},
       "[Info] Parsed target filename: 'file.bin'.\n" + kParsedId + parsedDir},
      {"list needs no product id and ignores the rest",
       {"list", "file.bin", "extra.cfg", "-outname", "m"},
       "[Info] Parsed output catalogue filename: 'm'.\n"},
      {"list abbreviated", {"li", "{dir}/file.bin"}, ""},
      {"verify with a relative directory", {"-productid", "X", "verify", "."}, kParsedId},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> args = Expand(c.args, dir.path());
    const RunResult run = RunFennrick(args, dir.path());
    const std::string expectedStart = ExpectedPreamble(args) + c.parseOutput;
    // Output shorter than the expected start is not an error for substr; it gives a shorter
    // string, and the comparison fails.
    EXPECT_EQ(run.out.substr(0, expectedStart.size()), expectedStart);
    EXPECT_EQ(run.out.find(kUsage), std::string::npos);
    EXPECT_NE(run.exitStatus, 1);
    // A process exits with 0 to 255, so -1 can't be a status the tool returned.
    EXPECT_NE(run.exitStatus, -1);
    EXPECT_EQ(run.err, "");
  }
}

// The result of an action that ran is the exit status, unchanged.
TEST(CommandLineTest, ActionResultIsTheExitStatus) {
  ScopedTempDir dir("fennrick-cli");
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(WriteTestFile(dir.Join("short.bin"), "0123456789"));
  ASSERT_TRUE(WriteTestFile(dir.Join("empty.bin"), ""));
  // The two files exist, so the path check passes and the status comes from the list action; a
  // missing file would end with 1 and the usage text. Different statuses for 10 bytes and 0 bytes
  // show that the result isn't reduced to plain success or failure.
  const struct {
    const char* name;
    std::vector<std::string> args;
    int exitStatus;
  } cases[] = {
      {"listing a file shorter than a catalogue header: FileInvalid", {"list", "short.bin"}, 9},
      {"listing an empty file: CatalogueIOError", {"list", "empty.bin"}, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // These rows have no "{dir}", so they are passed without Expand.
    const RunResult run = RunFennrick(c.args, dir.path());
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    // Whatever the action logs after the preamble is left open.
    EXPECT_EQ(run.out.substr(0, ExpectedPreamble(c.args).size()), ExpectedPreamble(c.args));
    EXPECT_EQ(run.err, "");
  }
}

}  // namespace
}  // namespace fennrick::testing
