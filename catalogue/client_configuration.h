// The anti-cheat client's settings record, carried byte for byte in "runtime.conf", the table of
// anti-tamper solutions a game may name, and the reading of "runtime_configuration" into it.
#ifndef FENNRICK_CATALOGUE_CLIENT_CONFIGURATION_H_
#define FENNRICK_CATALOGUE_CLIENT_CONFIGURATION_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/config_file.h"
#include "platform/result_code.h"

namespace fennrick {

static_assert(std::endian::native == std::endian::little,
              "ClientConfiguration mirrors little-endian file bytes");

inline constexpr size_t kCrashReporterNameSize = 64;

// A file format: 76 bytes, little-endian, packed. All zero when cleared.
struct __attribute__((packed, aligned(4))) ClientConfiguration {
  // 1 whenever the tool fills the record; Print refuses any other value.
  uint32_t version;
  uint32_t maxActiveGameInstances;
  // Zero-filled behind the text; a name of 64 bytes or more fills it with no terminator.
  char crashReporterName[kCrashReporterNameSize];
  // An AntiTamperSolution id.
  uint32_t antiTamperSolution;

  // Logs the record's lines at level 3. kCatalogueFileVersionUnsupported, after the heading and
  // version lines, for a version other than 1; else kOk.
  ResultCode Print() const;
};

static_assert(sizeof(ClientConfiguration) == 76);
static_assert(offsetof(ClientConfiguration, maxActiveGameInstances) == 4);
static_assert(offsetof(ClientConfiguration, crashReporterName) == 8);
static_assert(offsetof(ClientConfiguration, antiTamperSolution) == 72);

// Ids the client knows; the record stores them as unsigned 32-bit values.
enum class AntiTamperSolution : uint32_t {
  kNone = 0,
  kGeneric = 1,
  kArxan = 2,
  kDenuvo = 3,
  kThemida = 4,
  kStarForce = 5,
  kVMProtect = 6,
  kSteamDrm = 7,
  kBrevault = 8,
  kVesquin = 9,
};

// Id to name, for ids 0 to 9. Built before the entry point runs and never changed; name matching
// relies on its ascending id order.
extern const std::map<uint32_t, std::string> AntiTamperSolutionNames;

// The id of the first solution, by ascending id, whose name occurs anywhere in value, ignoring
// letter case ("our Themida build" is Themida; any value holding "none" is 0). When no name
// occurs, logs the failure and the supported names, and returns 0.
uint32_t AntiTamperSolutionFromName(const std::string& value);

// The solution's name, or "N/A" (logged as an error) for an id outside the table.
std::string AntiTamperSolutionName(uint32_t id);

// Logs every solution name at level 3, "None" first.
void LogSupportedAntiTamperSolutions();

// The section that ReadRuntimeConfigurationSection reads, and its keys: the one list that its
// look-ups use.
inline constexpr char kRuntimeConfigurationSection[] = "runtime_configuration";
inline constexpr char kMaxActiveGameInstancesKey[] = "max_active_game_instances";
inline constexpr char kAntiTamperSolutionNameKey[] = "anti_tamper_solution_name";
inline constexpr char kCrashReporterNameKey[] = "crash_reporter_name";
inline constexpr std::string_view kRuntimeConfigurationKeyNames[] = {
    kMaxActiveGameInstancesKey, kAntiTamperSolutionNameKey, kCrashReporterNameKey};
inline constexpr ConfigSectionKeys kRuntimeConfigurationKeys(kRuntimeConfigurationSection,
                                                             kRuntimeConfigurationKeyNames);

// Fills record from the section "runtime_configuration" (absent keys give version 1, one active
// instance, solution 0, and leave the crash reporter name as it was). False when
// "anti_tamper_solution_name" is given but yields id 0; the crash reporter name is then not read.
// The record is not cleared first.
bool ReadRuntimeConfigurationSection(ClientConfiguration& record, const ConfigFile& configFile);

// Sets all 76 bytes to zero.
void ClearClientConfiguration(ClientConfiguration& record);

// The record itself, as the writer of "runtime.conf" takes it.
const ClientConfiguration& GetClientConfiguration(const ClientConfiguration& record);

uint32_t GetMaxActiveGameInstances(const ClientConfiguration& record);
uint32_t GetAntiTamperSolution(const ClientConfiguration& record);
// The name's bytes up to the first zero, at most 64.
std::string GetCrashReporterName(const ClientConfiguration& record);

}  // namespace fennrick

#endif  // FENNRICK_CATALOGUE_CLIENT_CONFIGURATION_H_
