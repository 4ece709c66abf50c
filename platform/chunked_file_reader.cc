#include "platform/chunked_file_reader.h"

#include <algorithm>
#include <cwchar>

#include "platform/case_insensitive_path_index.h"
#include "platform/file_system.h"
#include "platform/text_encoding.h"

namespace fennrick {

ChunkedFileReader::ChunkedFileReader(const wchar_t* path, const uint64_t& chunkSize,
                                     PathCheck check)
    : path(path, std::wcslen(path)), chunkSize(chunkSize), check(check) {}

ChunkedFileReader::~ChunkedFileReader() = default;

bool ChunkedFileReader::OpenFile() {
  if (file.IsOpen()) return true;
  // A path without a UTF-8 form names no file: the converter's error text is never opened.
  if (wchar_to_utf8(path, pathText) && file.Open(pathText.c_str(), check)) {
    return true;
  }

  // Built on the first failed open and never filled by the tool, so it matches nothing there.
  static CaseInsensitivePathIndex index;
  std::wstring spelling;
  if (index.Lookup(path, spelling)) {
    path = spelling;
    if (wchar_to_utf8(path, pathText)) file.Open(pathText.c_str(), check);
  }
  return file.IsOpen();
}

bool ChunkedFileReader::Open() {
  if (!OpenFile()) return false;
  opened = true;
  return true;
}

ResultCode ChunkedFileReader::CheckFileSize(uint64_t expectedSize) const {
  if (!opened) return kFennrickSumwrightGenericError;
  // The size fstat gave on opening: the path is not looked up again.
  return file.GetSize() == expectedSize ? kOk : kFileVerificationSizeMismatch;
}

bool ChunkedFileReader::BeginRead(const uint64_t& total) {
  if (total == 0) return false;
  position = 0;
  lastReadSize = 0;
  lastReadFailed = false;
  remaining = total;
  return AllocateBuffer(false);
}

bool ChunkedFileReader::AllocateBuffer(bool force) {
  if (buffer) {
    if (!force) return false;
    buffer.reset();
    bufferSize = 0;
  }
  const uint64_t size = std::min(remaining, chunkSize);
  // Not zero-filled: every byte handed out is read from the file first.
  buffer = std::make_unique_for_overwrite<uint8_t[]>(size);
  bufferSize = size;
  return true;
}

bool ChunkedFileReader::ReallocateBuffer() { return AllocateBuffer(true); }

bool ChunkedFileReader::ReadChunk(uint64_t& size, const uint8_t*& data) {
  if (!buffer || !opened) return false;
  size = 0;
  data = nullptr;
  if (!file.IsOpen()) return false;

  const uint64_t wanted = std::min(remaining, bufferSize);
  uint64_t received = 0;
  while (received < wanted) {
    const size_t got =
        file.ReadSome(buffer.get() + received, static_cast<size_t>(wanted - received));
    if (got == 0) {
      lastReadSize = received;
      lastReadFailed = true;
      return false;
    }
    received += got;
  }

  size = wanted;
  data = buffer.get();
  position += wanted;
  remaining -= wanted;
  lastReadSize = wanted;
  lastReadFailed = false;
  return true;
}

bool ChunkedFileReader::UndoLastRead() {
  // After a success the chunk delivered last begins lastReadSize bytes before the position;
  // after a failure the position never moved and is where the failed chunk begins. Seeking to
  // that offset directly keeps the file offset and the counters in step even when a read error
  // left the offset somewhere unknown.
  const uint64_t target = lastReadFailed ? position : position - lastReadSize;
  if (!file.SeekTo(target)) return false;
  if (!lastReadFailed) {
    position -= lastReadSize;
    remaining += lastReadSize;
  }
  lastReadSize = 0;
  lastReadFailed = false;
  return true;
}

bool ChunkedFileReader::SeekToPosition() { return file.SeekTo(position); }

bool ChunkedFileReader::ResumeFrom(const ChunkedFileReader& source) {
  // A failed read delivered nothing: the chunk it was reading begins at the source's position.
  const uint64_t lastChunkSize = source.lastReadFailed ? 0 : source.lastReadSize;
  lastReadSize = 0;
  lastReadFailed = false;
  position = source.position - lastChunkSize;
  remaining = lastChunkSize + source.remaining;
  if (!OpenFile() || !AllocateBuffer(false)) {
    opened = false;
    return false;
  }
  opened = SeekToPosition();
  return opened;
}

}  // namespace fennrick
