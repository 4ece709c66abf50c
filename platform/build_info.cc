/*
 * Keeps each text as a compile-time array in a narrow and a separate wide form, so a change to one
 * needs the same change to the other. The platform texts are joined from the functions above them
 * and follow those by themselves.
 */
#include "platform/build_info.h"

namespace fennrick {

namespace {

constexpr const char kWordSize[] = "64-bit";
constexpr const char kOperatingSystem[] = "Linux";
// Fixed when this file is compiled: an incremental build that leaves it alone keeps the earlier
// stamp.
constexpr const char kBuildDate[] = __DATE__ " " __TIME__;

constexpr const wchar_t kWideWordSize[] = L"64-bit";
constexpr const wchar_t kWideOperatingSystem[] = L"Linux";
// A wide prefix makes the whole concatenated literal wide.
constexpr const wchar_t kWideBuildDate[] = L"" __DATE__ " " __TIME__;

}  // namespace

std::string WordSizeText() { return kWordSize; }
std::wstring WideWordSizeText() { return kWideWordSize; }

std::string OperatingSystemText() { return kOperatingSystem; }
std::wstring WideOperatingSystemText() { return kWideOperatingSystem; }

std::string PlatformText() { return OperatingSystemText() + " " + WordSizeText(); }
std::wstring WidePlatformText() { return WideOperatingSystemText() + L" " + WideWordSizeText(); }

std::string BuildDateText() { return kBuildDate; }
std::wstring WideBuildDateText() { return kWideBuildDate; }

}  // namespace fennrick
