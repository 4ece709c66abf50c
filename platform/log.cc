#include "platform/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "platform/string_util.h"

namespace fennrick {

uint32_t gLogVerbosity = 3;

namespace {

constexpr size_t kLogBufferSize = 4096;

// The buffer of the open LogBatch, or null.
std::string* gBatch = nullptr;

// Writes and empties `batch`. Flushed, as a logged line is: what a batch wrote stays written
// whatever happens to the run afterwards.
void WriteBatch(std::string& batch) {
  if (batch.empty()) return;
  std::cout.write(batch.data(), static_cast<std::streamsize>(batch.size()));
  std::cout.flush();
  batch.clear();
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
    const size_t tagLength = strlen(tag);
    if (gBatch->size() + tagLength + 3 + length > kLogBatchSize) WriteBatch(*gBatch);
    gBatch->append("[", 1).append(tag, tagLength).append("] ", 2).append(buffer, length);
    return;
  }

  std::cout.write("[", 1);
  std::cout.write(tag, static_cast<std::streamsize>(strlen(tag)));
  std::cout.write("] ", 2);
  std::cout.write(buffer, static_cast<std::streamsize>(length));
  // Redirected standard output is fully buffered: without this a killed or crashed run loses its
  // whole log. A text without a line end ("Hashing %s...") waits for the line's progress dots.
  if (memchr(buffer, '\n', length) != nullptr) std::cout.flush();
}

LogBatch::LogBatch() {
  if (gBatch != nullptr) return;
  // One allocation for the batch's life: the buffer is written before it would grow past this.
  buffer_.reserve(kLogBatchSize);
  gBatch = &buffer_;
  open_ = true;
}

LogBatch::~LogBatch() {
  if (!open_) return;
  gBatch = nullptr;
  WriteBatch(buffer_);
}

}  // namespace fennrick
