// Fixed texts describing the platform the program was built for and when it was built.
#ifndef FENNRICK_PLATFORM_BUILD_INFO_H_
#define FENNRICK_PLATFORM_BUILD_INFO_H_

#include <string>

namespace fennrick {

// "64-bit".
std::string WordSizeText();
std::wstring WideWordSizeText();
// "Linux".
std::string OperatingSystemText();
std::wstring WideOperatingSystemText();
// "Linux 64-bit".
std::string PlatformText();
std::wstring WidePlatformText();
// Build date and time as the compiler gives them: "Mmm dd yyyy hh:mm:ss", the day padded with a
// space ("May  7 2025 10:44:09").
std::string BuildDateText();
std::wstring WideBuildDateText();

}  // namespace fennrick

#endif  // FENNRICK_PLATFORM_BUILD_INFO_H_
