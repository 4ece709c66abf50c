// The tool's one logger: level-filtered, printf-style messages written to standard output as
// "[" tag "] " text. It never writes to standard error and never adds a line end of its own.
// A message that holds a line end is flushed, so a killed run keeps its log up to that line.
#ifndef FENNRICK_PLATFORM_LOG_H_
#define FENNRICK_PLATFORM_LOG_H_

#include <cstdint>

namespace fennrick {

// Messages above this level are dropped unformatted. 3 by default; "-v" sets 4.
extern uint32_t gLogVerbosity;

// Levels: 1 errors, 2 warnings, 3 information, 4 and 5 verbose detail.
// The format must be the system's own text; outside text goes in through "%s".
// Text longer than 4095 bytes is cut; every backslash becomes '/'; an empty message writes nothing.
// Standard output is flushed after a message whose written text holds a line end.
void Log(uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace fennrick

#endif  // FENNRICK_PLATFORM_LOG_H_
