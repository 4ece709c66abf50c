#include "platform/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "platform/standard_output.h"
#include "platform/string_util.h"

namespace fennrick {

uint32_t gLogVerbosity = 3;

namespace {

constexpr size_t kLogBufferSize = 4096;

// The buffer of the open LogBatch, or null.
std::string* gBatch = nullptr;

// The length of the next write of the `length` bytes of batched text at `text`: the longest
// run of whole lines that fits in kLogBatchWriteSize bytes, else the first line alone. 0 while
// the text could still grow into a fuller write, unless the batch is `ending`; a text without
// any line end goes out whole only when the batch ends or it has passed kLogBatchSize.
size_t NextBatchWriteLength(const char* text, size_t length, bool ending) {
  if (length <= kLogBatchWriteSize) return ending ? length : 0;
  const void* lastLineEnd = memrchr(text, '\n', kLogBatchWriteSize);
  if (lastLineEnd != nullptr) {
    return static_cast<size_t>(static_cast<const char*>(lastLineEnd) - text) + 1;
  }
  const void* firstLineEnd =
      memchr(text + kLogBatchWriteSize, '\n', length - kLogBatchWriteSize);
  if (firstLineEnd != nullptr) {
    return static_cast<size_t>(static_cast<const char*>(firstLineEnd) - text) + 1;
  }
  return ending || length > kLogBatchSize ? length : 0;
}

// Writes what `batch` holds in writes of whole lines (NextBatchWriteLength) and keeps the rest.
// Straight to the descriptor: std::cout over the C stream would cut the text wherever its
// buffer fills.
void WriteBatch(std::string& batch, bool ending) {
  size_t done = 0;
  for (;;) {
    const size_t next = NextBatchWriteLength(batch.data() + done, batch.size() - done, ending);
    if (next == 0) break;
    WriteStandardOutputDirectly(batch.data() + done, next);
    done += next;
  }
  batch.erase(0, done);
}

const char* LevelTag(uint32_t level) {
  switch (level) {
    case 1: return "Err!";
    case 2: return "Warn";
    case 3: return "Info";
    case 4:
    case 5: return "Verb";
    default: return "<invalid>";
  }
}

}  // namespace

void Log(uint32_t level, const char* format, ...) {
  if (level > gLogVerbosity) return;

  char buffer[kLogBufferSize];
  va_list args;
  va_start(args, format);
  const int formatted = vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (formatted <= 0) return;

  StrReplaceChar(buffer, '\\', '/');
  // A "%c" of 0 ends the text early; the written length is that of the zero-terminated buffer.
  const size_t length = strlen(buffer);

  const char* tag = LevelTag(level);
  if (gBatch != nullptr) {
    gBatch->append("[", 1).append(tag, strlen(tag)).append("] ", 2).append(buffer, length);
    if (gBatch->size() > kLogBatchWriteSize) WriteBatch(*gBatch, false);
    return;
  }

  std::cout.write("[", 1);
  std::cout.write(tag, static_cast<std::streamsize>(strlen(tag)));
  std::cout.write("] ", 2);
  std::cout.write(buffer, static_cast<std::streamsize>(length));
  // Redirected standard output is fully buffered: without this a killed or crashed run loses its
  // whole log. A text without a line end ("Hashing %s...") waits for the line's progress dots.
  if (memchr(buffer, '\n', length) != nullptr) std::cout.flush();
  CheckStandardOutput();
}

LogBatch::LogBatch() {
  if (gBatch != nullptr) return;
  // One allocation for the batch's life, unless a text without line ends outgrows it: the
  // buffer is written once it holds more than a write, and a message adds at most one buffer.
  buffer_.reserve(kLogBatchWriteSize + kLogBufferSize + 16);
  gBatch = &buffer_;
  open_ = true;
}

LogBatch::~LogBatch() {
  if (!open_) return;
  gBatch = nullptr;
  WriteBatch(buffer_, true);
}

}  // namespace fennrick
