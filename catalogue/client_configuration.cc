#include "catalogue/client_configuration.h"

#include <cstring>

#include "platform/log.h"
#include "platform/message_text.h"
#include "platform/string_util.h"

namespace fennrick {

// A new name that contains one with a lower id can't be matched: with "Generic Plus" added as 10,
// that text would still give 1, since "Generic" is tried first.
const std::map<uint32_t, std::string> AntiTamperSolutionNames = {
    {0, "None"},     {1, "Generic"},   {2, "Arxan"},     {3, "Denuvo"},   {4, "Themida"},
    {5, "StarForce"}, {6, "VMProtect"}, {7, "Steam DRM"}, {8, "Brevault"}, {9, "Vesquin"},
};

uint32_t AntiTamperSolutionFromName(const std::string& value) {
  for (const auto& [id, name] : AntiTamperSolutionNames) {
    // The table's name is searched for in the value, not the reverse, and blanks count: "steam
    // drm" gives 7, but "SteamDRM" matches nothing.
    if (StrCaseStr(value.c_str(), name.c_str()) != nullptr) return id;
  }
  Log(1,
      "Called with an unsupported anti-tamper solution name: '%s'. The following are "
      "supported:\n",
      ShowBytes(value).c_str());
  LogSupportedAntiTamperSolutions();
  return 0;
}

std::string AntiTamperSolutionName(uint32_t id) {
  const auto found = AntiTamperSolutionNames.find(id);
  if (found != AntiTamperSolutionNames.end()) return found->second;
  Log(1, "Called with invalid value: %u.\n", id);
  return "N/A";
}

void LogSupportedAntiTamperSolutions() {
  for (const auto& entry : AntiTamperSolutionNames) {
    Log(3, "Solution name: '%s'.\n", entry.second.c_str());
  }
}

bool ReadRuntimeConfigurationSection(ClientConfiguration& record, const ConfigFile& configFile) {
  std::string name = kRuntimeConfigurationSection;
  const ConfigSection& section = configFile.GetSection(name);

  record.version = 1;

  const auto instances = section.integers.find(kMaxActiveGameInstancesKey);
  // No range check: the low 32 bits are taken, and 0 is accepted.
  record.maxActiveGameInstances =
      instances != section.integers.end() ? static_cast<uint32_t>(instances->second) : 1;

  const auto solution = section.strings.find(kAntiTamperSolutionNameKey);
  if (solution != section.strings.end()) {
    record.antiTamperSolution = AntiTamperSolutionFromName(solution->second);
    if (record.antiTamperSolution == 0) {
      Log(3,
          "Please provide name of a supported anti-tamper solution, if the one being used is not "
          "specifically listed, use 'Generic'.\n");
      return false;
    }
  } else {
    record.antiTamperSolution = AntiTamperSolutionFromName("None");
  }

  const auto reporter = section.strings.find(kCrashReporterNameKey);
  if (reporter != section.strings.end()) {
    CopyStringField(record.crashReporterName, sizeof record.crashReporterName,
                    reporter->second.c_str(), reporter->second.size());
  }
  return true;
}

void ClearClientConfiguration(ClientConfiguration& record) { memset(&record, 0, sizeof record); }

const ClientConfiguration& GetClientConfiguration(const ClientConfiguration& record) {
  return record;
}

uint32_t GetMaxActiveGameInstances(const ClientConfiguration& record) {
  return record.maxActiveGameInstances;
}

uint32_t GetAntiTamperSolution(const ClientConfiguration& record) {
  return record.antiTamperSolution;
}

std::string GetCrashReporterName(const ClientConfiguration& record) {
  // The length is bounded by the field because a 64-byte name has no zero to stop at.
  return std::string(record.crashReporterName,
                     strnlen(record.crashReporterName, sizeof record.crashReporterName));
}

ResultCode ClientConfiguration::Print() const {
  Log(3, "Anti-cheat client configuration:\n");
  // The cast makes the argument fit %lu on platforms where uint32_t is not unsigned long.
  Log(3, "    Version: %lu\n", static_cast<unsigned long>(version));
  if (version != 1) {
    Log(1, "Called with an unsupported version!\n");
    return kCatalogueFileVersionUnsupported;
  }
  Log(3, "    Maximum amount of active client instances: %lu\n",
      static_cast<unsigned long>(maxActiveGameInstances));
  // The name comes from a file that list reads unchecked; ShowBytes keeps its bytes from acting
  // on the terminal or starting a line of their own.
  const std::string reporter =
      ShowBytes(ValueOrDefault(GetCrashReporterName(*this).c_str(), "N/A"));
  Log(3, "    Crash reporter name: %s\n", reporter.c_str());
  // An id outside the table logs its own error before this line.
  const std::string solution = AntiTamperSolutionName(antiTamperSolution);
  Log(3, "    Game binary anti tamper solution: %s\n", solution.c_str());
  return kOk;
}

}  // namespace fennrick
