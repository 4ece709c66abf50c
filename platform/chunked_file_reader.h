// Reads one file from its start in fixed-size chunks into one reusable buffer, for hashing and
// verification. Knows nothing of hashing: it opens, checks the size, delivers chunks, can step
// back over the last read once, and can start a second reader at another reader's last chunk.
#ifndef FENNRICK_PLATFORM_CHUNKED_FILE_READER_H_
#define FENNRICK_PLATFORM_CHUNKED_FILE_READER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_system.h"
#include "platform/result_code.h"

namespace fennrick {

// The chunk size of every hashing and verification reader: 4 MiB.
inline constexpr uint64_t kReadChunkSize = 4194304;

// Calling order: construct; Open; CheckFileSize (verification); BeginRead with the expected
// size; ReadChunk until done; after a failed ReadChunk, UndoLastRead once and read again.
// After BeginRead and any number of successful ReadChunk calls, the file offset stands at
// GetPosition(), and GetPosition() + the bytes still to deliver equals the total given to
// BeginRead; a failed ReadChunk moves neither count, and UndoLastRead puts the offset back.
class ChunkedFileReader {
 public:
  // REQUIRES: path not null (the text up to its zero is copied); 0 < chunkSize < 2^32.
  // `check` is how the file is opened (InputFile::Open): kOnDescriptor only where the caller has
  // just seen the path to be a regular file. Nothing is opened yet.
  ChunkedFileReader(const wchar_t* path, const uint64_t& chunkSize,
                    PathCheck check = PathCheck::kBeforeOpening);
  ~ChunkedFileReader();

  ChunkedFileReader(const ChunkedFileReader&) = delete;
  ChunkedFileReader& operator=(const ChunkedFileReader&) = delete;

  // Opens the path for reading, as an InputFile with the reader's PathCheck: never blocking, and
  // only when it is a regular file. When that fails, asks the process-wide case-insensitive path
  // index once for the on-disk spelling and, on a match, replaces the path by it and tries again.
  // True when the file is open. The tool never fills that index, so there it never matches.
  bool OpenFile();
  // OpenFile; on success the reader counts as opened. A failure leaves that state unchanged.
  bool Open();

  // kFennrickSumwrightGenericError before a successful Open; kFileVerificationSizeMismatch when
  // the size the open file had when it was opened differs from expectedSize; kOk when it equals
  // it.
  ResultCode CheckFileSize(uint64_t expectedSize) const;

  // Prepares to deliver `total` bytes from the current position 0 and allocates the buffer
  // (min(total, chunk size) bytes). False for a total of 0 and when a buffer already exists.
  bool BeginRead(const uint64_t& total);
  // Allocates min(bytes still to deliver, chunk size) bytes. An existing buffer gives false
  // unless `force`, which frees it first.
  bool AllocateBuffer(bool force);
  // AllocateBuffer(true): invalidates data pointers handed out before.
  bool ReallocateBuffer();

  // Delivers the next chunk: min(bytes still to deliver, buffer size) bytes. On success `data`
  // points into the reader's buffer and stays valid until the next read, reallocation or
  // destruction; with nothing left to deliver the result is true with size 0. False without a
  // buffer, before Open, or when the file ends early or a read error occurs; the position does
  // not move then.
  bool ReadChunk(uint64_t& size, const uint8_t*& data);

  // Steps back over the last ReadChunk. After a successful one the reader stands again at the
  // start of the chunk it delivered; after a failed one the offset returns to the start of the
  // chunk that failed, where the position already stands, so the next ReadChunk reads that
  // whole chunk again. A second call in a row changes nothing. False when the file cannot
  // seek; the position is then unchanged.
  bool UndoLastRead();

  // Seeks the file to the current position. False when it is not open or the seek fails.
  bool SeekToPosition();

  // Makes this reader, which must be new and built for the same path, stand at the start of
  // the chunk that `source` delivered last (or, when its last read failed, at the start of the
  // chunk it failed on), with the same end. Opens the file anew and allocates the buffer.
  // True when it is ready to read; false leaves it not opened.
  bool ResumeFrom(const ChunkedFileReader& source);

  // Bytes delivered so far: the file offset of the next chunk.
  uint64_t GetPosition() const { return position; }
  // The path in use, which OpenFile may have replaced by its on-disk spelling.
  const std::wstring& GetPath() const { return path; }
  // The UTF-8 form of the path that OpenFile tried last; empty before, and when the path has no
  // UTF-8 form.
  const std::string& GetPathText() const { return pathText; }
  // The file being read: its stamps, and why an open or the last read failed.
  const InputFile& GetFile() const { return file; }

 private:
  InputFile file;
  std::wstring path;
  std::string pathText;
  uint64_t chunkSize;
  PathCheck check;
  std::unique_ptr<uint8_t[]> buffer;
  uint64_t bufferSize = 0;
  uint64_t position = 0;
  uint64_t remaining = 0;
  // Bytes of the last ReadChunk: the chunk delivered, or the bytes received before it failed.
  uint64_t lastReadSize = 0;
  // Whether the last ReadChunk failed; tells UndoLastRead where the offset stands.
  bool lastReadFailed = false;
  bool opened = false;
};

}  // namespace fennrick

#endif  // FENNRICK_PLATFORM_CHUNKED_FILE_READER_H_
