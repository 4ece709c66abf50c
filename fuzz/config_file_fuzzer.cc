// Fuzzes the configuration-file parser with any text, then hands the result to the readers of
// its sections ("search_options", "runtime_configuration", "config_info") as the generate action
// would. Checks the parser's own promises: the results for empty and one-byte text, folded
// names and keys, the 32-bit range of integers, that loading the same text twice into one
// object merges exactly as documented, and that the places it records for reporting unread
// text name what it stored.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "catalogue/client_configuration.h"
#include "catalogue/file_search.h"
#include "fuzz/fuzz_support.h"
#include "platform/config_file.h"
#include "platform/string_util.h"

namespace fennrick {
namespace {

// Folding works on zero-terminated text, so a name or key holding a zero byte keeps its
// letters after it as they were; such a name matches no section the tool looks up.
bool HasUpperCaseLetter(const std::string& text) {
  for (const char c : text) {
    if (c == '\0') return false;
    if (c >= 'A' && c <= 'Z') return true;
  }
  return false;
}

template <typename Map>
void CheckKeysFolded(const Map& map) {
  for (const auto& [key, value] : map) FENNRICK_FUZZ_CHECK(!HasUpperCaseLetter(key));
}

void CheckSection(const ConfigSection& section) {
  CheckKeysFolded(section.booleans);
  CheckKeysFolded(section.integers);
  CheckKeysFolded(section.strings);
  CheckKeysFolded(section.lists);
  CheckKeysFolded(section.dictionaries);
  for (const auto& [key, value] : section.integers) {
    FENNRICK_FUZZ_CHECK(value >= INT32_MIN && value <= INT32_MAX);
    // Every integer value also writes a boolean under its key.
    FENNRICK_FUZZ_CHECK(section.booleans.count(key) == 1);
  }
}

// A second load of the same text replaces scalars with equal values, appends every list to
// itself and adds nothing to dictionaries.
void CheckMergedTwice(const ConfigFile& once, const ConfigFile& twice) {
  FENNRICK_FUZZ_CHECK(once.sections.size() == twice.sections.size());
  for (const auto& [name, first] : once.sections) {
    const auto found = twice.sections.find(name);
    FENNRICK_FUZZ_CHECK(found != twice.sections.end());
    const ConfigSection& second = found->second;
    FENNRICK_FUZZ_CHECK(first.booleans == second.booleans);
    FENNRICK_FUZZ_CHECK(first.integers == second.integers);
    FENNRICK_FUZZ_CHECK(first.strings == second.strings);
    FENNRICK_FUZZ_CHECK(first.dictionaries == second.dictionaries);
    FENNRICK_FUZZ_CHECK(first.lists.size() == second.lists.size());
    for (const auto& [key, elements] : first.lists) {
      const auto doubled = second.lists.find(key);
      FENNRICK_FUZZ_CHECK(doubled != second.lists.end());
      FENNRICK_FUZZ_CHECK(doubled->second.size() == 2 * elements.size());
    }
  }
}

// Each recorded place lies on a line of the text and names what the parse stored: a section
// that exists, or a key held by one of the maps of the section that received it.
void CheckPlaces(const ConfigFile& config, const std::string& text) {
  const size_t lineCount = 1 + static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  size_t previousLine = 1;
  for (const ConfigPlace& place : config.places) {
    FENNRICK_FUZZ_CHECK(place.source < config.placeSources.size());
    FENNRICK_FUZZ_CHECK(place.line >= 1 && place.line <= lineCount);
    FENNRICK_FUZZ_CHECK(!place.name.empty());
    const auto section = config.sections.find(place.section);
    FENNRICK_FUZZ_CHECK(section != config.sections.end());
    if (!place.isKey) {
      // Sections are recorded in text order.
      FENNRICK_FUZZ_CHECK(place.line >= previousLine);
      previousLine = place.line;
      continue;
    }
    std::string key = place.name;
    StrToLowerInPlace(key.data());
    const ConfigSection& values = section->second;
    FENNRICK_FUZZ_CHECK(values.booleans.count(key) + values.strings.count(key) +
                            values.lists.count(key) + values.dictionaries.count(key) !=
                        0);
  }
}

}  // namespace
}  // namespace fennrick

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fennrick::fuzz::QuietStandardOutput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fennrick;
  const std::string text(reinterpret_cast<const char*>(data), size);

  ConfigFile config;
  const bool parsed = config.Parse(text);
  if (size == 0) FENNRICK_FUZZ_CHECK(!parsed);
  if (size == 1) FENNRICK_FUZZ_CHECK(parsed && config.sections.empty());
  for (const auto& [name, section] : config.sections) {
    FENNRICK_FUZZ_CHECK(!HasUpperCaseLetter(name));
    CheckSection(section);
  }

  CheckPlaces(config, text);
  config.WarnUnreadText({kSearchOptionsKeys, kRuntimeConfigurationKeys});

  ConfigFile twice;
  FENNRICK_FUZZ_CHECK(twice.Parse(text) == parsed);
  FENNRICK_FUZZ_CHECK(twice.Parse(text) == parsed);
  CheckMergedTwice(config, twice);

  // The readers of the three sections the tool knows, on whatever the text held.
  std::string searchName = "Search_Options";
  const ConfigSection& searchOptions = config.GetSection(searchName);
  FENNRICK_FUZZ_CHECK(searchName == "search_options");
  PosixFileSearch search(nullptr, "/fennrick-fuzz-game/");
  const ResultCode searchResult = search.LoadSettings(searchOptions);
  FENNRICK_FUZZ_CHECK(searchResult == kOk || searchResult == kInitFailedConfig);

  ClientConfiguration record{};
  if (ReadRuntimeConfigurationSection(record, config)) record.Print();
  std::string infoName = "config_info";
  const ConfigSection& info = config.GetSection(infoName);
  (void)info.integers.count("version");
  return 0;
}
