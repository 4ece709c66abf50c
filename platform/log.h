// The tool's one logger: level-filtered, printf-style messages written to standard output as
// "[" tag "] " text. It never writes to standard error and never adds a line end of its own.
// A message that holds a line end is flushed, so a killed run keeps its log up to that line;
// inside a LogBatch, lines that come with no work between them go out a few kilobytes at a time.
#ifndef FENNRICK_PLATFORM_LOG_H_
#define FENNRICK_PLATFORM_LOG_H_

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

namespace fennrick {

// Messages above this level are dropped unformatted. 3 by default; "-v" sets 4.
extern uint32_t gLogVerbosity;

// Levels: 1 errors, 2 warnings, 3 information, 4 and 5 verbose detail.
// The format must be the system's own text; outside text goes in through "%s".
// Text longer than 4095 bytes is cut; every backslash becomes '/'; an empty message writes nothing.
// Standard output is flushed after a message whose written text holds a line end. A failed
// write is recorded (CheckStandardOutput) and never reported to the caller.
void Log(uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The most that one write of a batch holds: what the system writes to a pipe whole or not at
// all, so that a reader, or a kill while the pipe is full, never sees part of a line.
inline constexpr size_t kLogBatchWriteSize = PIPE_BUF;

// The most that an open LogBatch holds of text that has no line end yet; past it, the text is
// written as it is.
inline constexpr size_t kLogBatchSize = 64 * 1024;

// While a batch is open, Log keeps its messages (cut, with '/' for '\\' and tagged as ever) in
// the batch's buffer instead of writing each one, and writes them straight to descriptor 1
// (WriteStandardOutputDirectly) once they fill a write: each write is the longest run of whole
// lines that fits in kLogBatchWriteSize bytes, or one line alone where a single line is longer.
// When the batch ends, the rest goes out the same way, the last write ending wherever the last
// message did. The bytes on standard output are the same as without the batch.
// Open one only around a stretch of messages with no work between them (a listing, a summary):
// a crash or kill inside it loses what it holds, and nothing may wait behind it. REQUIRES:
// nothing in the scope opens, reads, writes or hashes files. A batch opened inside another one
// joins it.
class LogBatch {
 public:
  LogBatch();
  ~LogBatch();
  LogBatch(const LogBatch&) = delete;
  LogBatch& operator=(const LogBatch&) = delete;

 private:
  std::string buffer_;
  bool open_ = false;  // false for a batch that joined an outer one
};

}  // namespace fennrick

#endif  // FENNRICK_PLATFORM_LOG_H_
