// The configuration file: named sections of typed values (booleans, integers, strings, string
// lists, string dictionaries) read by a lenient single-pass parser. The meaning of the keys
// belongs to the units that read them.
#ifndef FENNRICK_PLATFORM_CONFIG_FILE_H_
#define FENNRICK_PLATFORM_CONFIG_FILE_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace fennrick {

// One section's values, each map keyed by the lower-cased key. Keys compare as byte strings.
// A key may stand in several maps: every integer value also writes `booleans` (false exactly
// when its first digit is '0'). A caller looks a key up in the map of the type it expects and
// treats it as absent otherwise.
struct ConfigSection {
  std::map<std::string, bool> booleans;
  // Only values of the signed 32-bit range are ever stored.
  std::map<std::string, int64_t> integers;
  std::map<std::string, std::string> strings;
  std::map<std::string, std::vector<std::string>> lists;
  std::map<std::string, std::map<std::string, std::string>> dictionaries;
};

// The keys that the reader of one section takes, lower-cased, for ConfigFile::WarnUnreadText.
// Each reader names its keys in one table that its own look-ups use too. `keys` must outlive
// the value (the readers' tables are constants).
struct ConfigSectionKeys {
  template <size_t N>
  constexpr ConfigSectionKeys(std::string_view sectionName,
                              const std::string_view (&sectionKeys)[N])
      : section(sectionName), keys(sectionKeys), keyCount(N) {}

  std::string_view section;
  const std::string_view* keys;
  size_t keyCount;
};

// Where a loaded text named a section or stored a key's value: kept so that text nothing reads
// can be reported once the readers are known (WarnUnreadText).
struct ConfigPlace {
  size_t source;        // index into ConfigFile::placeSources
  size_t line;          // counted from 1
  std::string section;  // lower-cased; for a key, the section whose maps received its value
  std::string name;     // as written: the section's name, or the key; never empty
  bool isKey;
};

// The parsed file. Nothing is ever removed: loading again, or repeating a section or key, merges
// into what is there (scalars are replaced, lists appended, dictionaries gain only new names).
// The largest configuration file that is read. A studio's file lists its search patterns and
// settings in a few KiB; 16 MiB leaves room for any hand-written or generated list while no file
// can make the tool allocate more. A larger file is refused as one that cannot be read.
inline constexpr uint64_t kMaxConfigFileSize = 16 * 1024 * 1024;

// References returned by GetSection stay valid as long as the object lives.
class ConfigFile {
 public:
  // Loads the file at a UTF-8 path (converted with utf8_to_wchar). Same result as LoadFile.
  bool Load(const std::string& path);
  // False for an empty path or a missing, unreadable or empty file, anything but a regular file
  // (opened without blocking) and a file over kMaxConfigFileSize; else the result of Parse on
  // every byte of the file.
  bool LoadFile(const std::wstring& path);

  // Adds what the text holds to `sections`. False only for empty text and for a list element
  // holding a line feed (values stored before that list stay). Anything else that cannot be read
  // ends the parse early with true, keeping what was read so far: existing files rely on this
  // leniency. Never reads outside `text`; embedded zero bytes are ordinary bytes.
  // Text that such a stop leaves unread (more than white space) is logged as a level-2 warning
  // with its line and first bytes, and so is text that an integer swallows from the lines after
  // it when its ';' is missing, and text that ends inside a block comment (with the line of its
  // "/*"). `shownPath` names the file in those warnings, already shown through ShowBytes; empty
  // for text that did not come from a file. Where each section is named and each value stored
  // is added to `places`, for WarnUnreadText.
  bool Parse(const std::string& text, std::string_view shownPath = {});
  // Same as Parse.
  bool LoadFromString(const std::string& text);

  // Logs a level-2 warning, with its line, for each section of the loaded texts that no entry
  // of `readKeys` names, and for each key stored in a named section that is not among that
  // entry's keys; in the order the texts hold them. Keys of an unnamed section are covered by
  // its own warning.
  void WarnUnreadText(const std::vector<ConfigSectionKeys>& readKeys) const;

  // Folds `name` to lower case in place (the caller's text changes) and returns its section, or
  // the always-empty `defaultSection` when there is none.
  const ConfigSection& GetSection(std::string& name) const;

  // Parser steps, given the section and key that receive the value and the value's text.
  // ParseInteger reads the leading digits into a wrapping 32-bit value and returns true.
  static bool ParseInteger(ConfigSection& section, const std::string& key, std::string_view text);
  // The quoted elements of the text between '[' and ']'; false, storing nothing, when an element
  // holds a line feed.
  static bool ParseList(ConfigSection& section, const std::string& key, std::string_view text);
  // The quoted name/value pairs of the text between '(' and ')'; always true.
  static bool ParseDictionary(ConfigSection& section, const std::string& key,
                              std::string_view text);

  std::map<std::string, ConfigSection> sections;
  ConfigSection defaultSection;
  // Every section name and stored key of the texts parsed, in text order, and the shown path of
  // each text (as given to Parse) that the places refer to.
  std::vector<ConfigPlace> places;
  std::vector<std::string> placeSources;
};

// Shortens every run of two or more backslashes to one; a lone backslash stays. Applied to every
// quoted text of the file. Backslashes escape nothing.
void CollapseBackslashRuns(std::string& text);

}  // namespace fennrick

#endif  // FENNRICK_PLATFORM_CONFIG_FILE_H_
