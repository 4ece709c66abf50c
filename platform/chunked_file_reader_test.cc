/*
 * Exercises ChunkedFileReader on real files in a temporary directory. The usual path is Open,
 * CheckFileSize, BeginRead with the promised byte count, then ReadChunk until it yields size 0.
 * UndoLastRead steps back to the start of the latest chunk, and ResumeFrom stands in for Open and
 * BeginRead on a second reader. Expected chunks are substrings of the generated string that was
 * written, so a wrong offset or length shows as a byte difference.
 */
#include "platform/chunked_file_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/text_encoding.h"
#include "tests/run_guards.h"
#include "tests/scoped_temp_dir.h"

namespace fennrick {
namespace {

using testing::ScopedTempDir;
using testing::WriteTestFile;

// Bytes that differ from chunk to chunk, so a chunk delivered from the wrong offset shows.
std::string PatternBytes(size_t size) {
  std::string bytes(size, '\0');
  // The fixed seed makes shorter patterns prefixes of longer ones: PatternBytes(10) equals the
  // first ten bytes of PatternBytes(11).
  uint32_t state = 12345;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    // The top byte is taken because the low byte of this generator repeats every 256 steps. With
    // it, chunks starting at multiples of 4194304 would be identical and a wrong offset would go
    // unseen.
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

std::wstring Wide(const std::string& path) { return utf8_to_wchar(path); }

std::string Chunk(const uint8_t* data, uint64_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// Appending keeps the same file, so a reader that already has it open can reach the new bytes. The
// stream's destructor flushes them before the function returns.
void AppendToFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class ChunkedFileReaderTest : public ::testing::Test {
 protected:
  // A fatal failure here makes the framework skip the test body, so no test runs without its
  // directory.
  void SetUp() override { ASSERT_TRUE(dir.ok()); }
  ScopedTempDir dir;
};

TEST_F(ChunkedFileReaderTest, DeliversFileInChunksThroughOneBuffer) {
  struct Case {
    const char* name;
    size_t fileSize;
    // The sizes ReadChunk must give, in order; they add up to fileSize.
    std::vector<uint64_t> chunkSizes;
  };
  // These rows hold only while kReadChunkSize is 4194304. One byte more leaves a second chunk of
  // size 1, not a padded one.
  const Case cases[] = {
      {"exactly one chunk", 4194304, {4194304}},
      {"one byte over a chunk", 4194305, {4194304, 1}},
      {"small file", 10, {10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Join("file.bin");
    const std::string contents = PatternBytes(c.fileSize);
    ASSERT_TRUE(WriteTestFile(path, contents));

    ChunkedFileReader reader(Wide(path).c_str(), kReadChunkSize);
    ASSERT_TRUE(reader.Open());
    EXPECT_EQ(reader.CheckFileSize(c.fileSize), kOk);
    ASSERT_TRUE(reader.BeginRead(c.fileSize));

    const uint8_t* firstBuffer = nullptr;
    uint64_t offset = 0;
    for (uint64_t expectedSize : c.chunkSizes) {
      uint64_t size = 0;
      const uint8_t* data = nullptr;
      ASSERT_TRUE(reader.ReadChunk(size, data));
      ASSERT_EQ(size, expectedSize);
      // Only the two-chunk case compares the buffers of different calls; with one chunk the
      // pointer is compared with itself.
      if (firstBuffer == nullptr) firstBuffer = data;
      EXPECT_EQ(data, firstBuffer) << "each chunk must reuse the one buffer";
      // Compared before the next ReadChunk, which overwrites the shared buffer.
      EXPECT_EQ(Chunk(data, size), contents.substr(offset, size));
      offset += size;
      EXPECT_EQ(reader.GetPosition(), offset);
    }
    // Starts at 99 so that the final 0 must have been written by the call.
    uint64_t size = 99;
    const uint8_t* data = nullptr;
    EXPECT_TRUE(reader.ReadChunk(size, data)) << "nothing left reads as an empty chunk";
    EXPECT_EQ(size, 0u);
  }
}

TEST_F(ChunkedFileReaderTest, CallOrderAndSizeChecks) {
  const std::string path = dir.Join("ten.bin");
  ASSERT_TRUE(WriteTestFile(path, PatternBytes(10)));
  ChunkedFileReader reader(Wide(path).c_str(), kReadChunkSize);

  // The 7 must survive the early ReadChunk. A read that fails after BeginRead behaves differently:
  // it sets size to 0 and data to null.
  uint64_t size = 7;
  const uint8_t* data = nullptr;
  // The file does hold ten bytes, so the error comes from the reader not being open, not from a
  // mismatch.
  EXPECT_EQ(reader.CheckFileSize(10), kFennrickSumwrightGenericError) << "before Open";
  EXPECT_FALSE(reader.ReadChunk(size, data)) << "before Open and BeginRead";
  EXPECT_EQ(size, 7u) << "outputs untouched without a buffer";

  ASSERT_TRUE(reader.Open());
  EXPECT_EQ(reader.CheckFileSize(10), kOk);
  EXPECT_EQ(reader.CheckFileSize(11), kFileVerificationSizeMismatch);
  EXPECT_EQ(reader.CheckFileSize(0), kFileVerificationSizeMismatch);

  // The refused zero length does not use up the single permitted start: BeginRead(10) still
  // succeeds afterwards.
  EXPECT_FALSE(reader.BeginRead(0));
  ASSERT_TRUE(reader.BeginRead(10));
  EXPECT_FALSE(reader.BeginRead(10)) << "a reader begins reading once";

  // The size is that of the file opened, not of whatever the path leads to later.
  ASSERT_TRUE(WriteTestFile(dir.Join("longer.bin"), PatternBytes(11)));
  // The rename puts an 11-byte file under the path while the reader still holds the old one. A
  // size check that went back to the path would now report a mismatch for 10.
  ASSERT_EQ(std::rename(dir.Join("longer.bin").c_str(), path.c_str()), 0);
  EXPECT_EQ(reader.CheckFileSize(10), kOk);
}

TEST_F(ChunkedFileReaderTest, FileThatCannotBeOpened) {
  const std::string existing = dir.Join("Data.pak");
  ASSERT_TRUE(WriteTestFile(existing, "abc"));
  // The second name differs from the existing file only in letter case, so on a case-sensitive
  // file system it is as absent as the first.
  for (const std::string& path : {dir.Join("missing.bin"), dir.Join("data.PAK")}) {
    SCOPED_TRACE(path);
    ChunkedFileReader reader(Wide(path).c_str(), kReadChunkSize);
    EXPECT_FALSE(reader.Open()) << "the process-wide path index is never filled";
    // 3 is the true size of Data.pak; a reader that had found that file despite the case would
    // return kOk here.
    EXPECT_EQ(reader.CheckFileSize(3), kFennrickSumwrightGenericError);
    EXPECT_EQ(reader.GetPath(), Wide(path));
  }
}

// Only a regular file opens, and opening never waits for a FIFO's writer; a second reader
// resuming at another's chunk is refused the same way when the path has been replaced by one.
TEST_F(ChunkedFileReaderTest, OpensOnlyRegularFilesWithoutBlocking) {
  const std::string fifo = dir.Join("fifo");
  const std::string folder = dir.Join("folder");
  const std::string device = dir.Join("device");
  ASSERT_TRUE(testing::MakeFifo(fifo));
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  // The link leads to a character device that yields zeros without end, so the file type has to be
  // judged on the link's target. This overload throws on failure, hence no assertion.
  std::filesystem::create_symlink("/dev/zero", device);
  for (const std::string& path : {fifo, folder, device}) {
    SCOPED_TRACE(path);
    // Opening a FIFO for reading can wait forever for a writer, so the watchdog has to exist
    // before Open is called.
    testing::FifoWatchdog watchdog({fifo});
    ChunkedFileReader reader(Wide(path).c_str(), kReadChunkSize);
    EXPECT_FALSE(reader.Open());
    watchdog.Stop();
    EXPECT_FALSE(watchdog.Fired()) << "the open blocked on the FIFO";
  }

  const std::string path = dir.Join("swapped.bin");
  ASSERT_TRUE(WriteTestFile(path, PatternBytes(8)));
  // Chunks of 4 split the 8 bytes in two, so one read gives the second reader a chunk to resume
  // at.
  ChunkedFileReader first(Wide(path).c_str(), 4);
  ASSERT_TRUE(first.Open());
  ASSERT_TRUE(first.BeginRead(8));
  uint64_t size = 0;
  const uint8_t* data = nullptr;
  ASSERT_TRUE(first.ReadChunk(size, data));
  ASSERT_TRUE(testing::MakeFifo(path));
  testing::FifoWatchdog watchdog({path});
  ChunkedFileReader second(Wide(path).c_str(), 4);
  EXPECT_FALSE(second.ResumeFrom(first));
  watchdog.Stop();
  EXPECT_FALSE(watchdog.Fired()) << "the open blocked on the FIFO";
}

TEST_F(ChunkedFileReaderTest, UndoAfterSuccessfulReadDeliversTheChunkAgain) {
  const std::string path = dir.Join("file.bin");
  const std::string contents = PatternBytes(4194305);
  ASSERT_TRUE(WriteTestFile(path, contents));
  ChunkedFileReader reader(Wide(path).c_str(), kReadChunkSize);
  ASSERT_TRUE(reader.Open());
  ASSERT_TRUE(reader.BeginRead(contents.size()));

  uint64_t size = 0;
  const uint8_t* data = nullptr;
  ASSERT_TRUE(reader.ReadChunk(size, data));
  // The first read took 4194304 bytes; this one takes the single byte left and moves the position
  // to 4194305.
  ASSERT_TRUE(reader.ReadChunk(size, data));
  ASSERT_EQ(size, 1u);
  ASSERT_TRUE(reader.UndoLastRead());
  EXPECT_EQ(reader.GetPosition(), 4194304u);
  // Undo reaches back one chunk only: the position stays at 4194304 and does not fall to 0.
  ASSERT_TRUE(reader.UndoLastRead()) << "a second step back changes nothing";
  EXPECT_EQ(reader.GetPosition(), 4194304u);
  ASSERT_TRUE(reader.ReadChunk(size, data));
  EXPECT_EQ(Chunk(data, size), contents.substr(4194304));
}

// A chunk that cannot be completed fails without moving the position; stepping back returns
// the stream to the start of that chunk, so a retry reads the whole chunk again.
TEST_F(ChunkedFileReaderTest, UndoAfterFailedReadRetriesTheWholeChunk) {
  const std::string path = dir.Join("short.bin");
  const std::string contents = PatternBytes(12);
  ASSERT_TRUE(WriteTestFile(path, contents.substr(0, 10)));
  const uint64_t chunkSize = 4;
  ChunkedFileReader reader(Wide(path).c_str(), chunkSize);
  ASSERT_TRUE(reader.Open());
  // BeginRead accepts 12 although the file has 10 bytes; the shortage surfaces only in the third
  // chunk, which spans 8 to 12 and finds just bytes 8 and 9.
  ASSERT_TRUE(reader.BeginRead(12));

  uint64_t size = 0;
  const uint8_t* data = nullptr;
  ASSERT_TRUE(reader.ReadChunk(size, data));
  ASSERT_TRUE(reader.ReadChunk(size, data));
  EXPECT_FALSE(reader.ReadChunk(size, data)) << "two of four bytes are missing";
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(reader.GetPosition(), 8u);

  // The position stays at 8 and does not drop to 4: after a failure, the step back concerns the
  // failed chunk, not the one delivered before it.
  ASSERT_TRUE(reader.UndoLastRead());
  EXPECT_EQ(reader.GetPosition(), 8u);
  EXPECT_FALSE(reader.ReadChunk(size, data)) << "fails again the same way";
  ASSERT_TRUE(reader.UndoLastRead());

  // The reader stays open while the file grows. Had the stream remained after the partial read,
  // the retry would start at byte 10 instead of 8.
  AppendToFile(path, contents.substr(10));
  ASSERT_TRUE(reader.ReadChunk(size, data));
  EXPECT_EQ(Chunk(data, size), contents.substr(8, 4));
  EXPECT_EQ(reader.GetPosition(), 12u);
}

TEST_F(ChunkedFileReaderTest, ShortFileFailsFirstChunkAndRetriesFromStart) {
  const std::string path = dir.Join("fifteen.bin");
  const std::string contents = PatternBytes(20);
  ASSERT_TRUE(WriteTestFile(path, contents.substr(0, 15)));
  ChunkedFileReader reader(Wide(path).c_str(), kReadChunkSize);
  ASSERT_TRUE(reader.Open());
  ASSERT_TRUE(reader.BeginRead(20));

  uint64_t size = 0;
  const uint8_t* data = nullptr;
  EXPECT_FALSE(reader.ReadChunk(size, data));
  EXPECT_EQ(reader.GetPosition(), 0u);
  // Nothing has been delivered yet, so this covers the step back at the very start, where the
  // position must remain 0.
  ASSERT_TRUE(reader.UndoLastRead());
  EXPECT_EQ(reader.GetPosition(), 0u);

  AppendToFile(path, contents.substr(15));
  ASSERT_TRUE(reader.ReadChunk(size, data));
  EXPECT_EQ(Chunk(data, size), contents);
}

TEST_F(ChunkedFileReaderTest, ResumeFromStartsAtTheSourcesLastChunk) {
  const std::string path = dir.Join("ten-mib.bin");
  // 10485760 bytes make chunks of 4194304, 4194304 and 2097152. After two reads the source stands
  // at 8388608, and its last chunk began at 4194304.
  const std::string contents = PatternBytes(10485760);
  ASSERT_TRUE(WriteTestFile(path, contents));
  ChunkedFileReader source(Wide(path).c_str(), kReadChunkSize);
  ASSERT_TRUE(source.Open());
  ASSERT_TRUE(source.BeginRead(contents.size()));
  uint64_t size = 0;
  const uint8_t* data = nullptr;
  ASSERT_TRUE(source.ReadChunk(size, data));
  ASSERT_TRUE(source.ReadChunk(size, data));

  // This reader gets neither Open nor BeginRead; ResumeFrom supplies the open file, the position
  // and the end.
  ChunkedFileReader resumed(source.GetPath().c_str(), kReadChunkSize);
  ASSERT_TRUE(resumed.ResumeFrom(source));
  EXPECT_EQ(resumed.GetPosition(), 4194304u);
  EXPECT_EQ(resumed.CheckFileSize(contents.size()), kOk) << "resumed counts as opened";

  ASSERT_TRUE(resumed.ReadChunk(size, data));
  ASSERT_EQ(size, 4194304u);
  EXPECT_EQ(Chunk(data, size), contents.substr(4194304, 4194304));
  ASSERT_TRUE(resumed.ReadChunk(size, data)) << "same end as the source: 6291456 bytes in all";
  EXPECT_EQ(Chunk(data, size), contents.substr(8388608));
  ASSERT_TRUE(resumed.ReadChunk(size, data));
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(source.GetPosition(), 8388608u) << "the source does not move";

  EXPECT_FALSE(resumed.ResumeFrom(source)) << "only a new reader can resume";
  // At the end of the data an open reader returns true with size 0, as just seen, so false here
  // shows that the failed call closed it.
  EXPECT_FALSE(resumed.ReadChunk(size, data)) << "a failed resume leaves it not opened";
}

TEST_F(ChunkedFileReaderTest, ResumeFromFailsWhenFileIsGone) {
  const std::string path = dir.Join("gone.bin");
  ASSERT_TRUE(WriteTestFile(path, PatternBytes(10)));
  ChunkedFileReader source(Wide(path).c_str(), kReadChunkSize);
  ASSERT_TRUE(source.Open());
  ASSERT_TRUE(source.BeginRead(10));
  // The source keeps its open file after the name is removed, but resuming has to open the path
  // again and finds nothing.
  ASSERT_EQ(std::remove(path.c_str()), 0);

  ChunkedFileReader resumed(source.GetPath().c_str(), kReadChunkSize);
  EXPECT_FALSE(resumed.ResumeFrom(source));
  EXPECT_EQ(resumed.CheckFileSize(10), kFennrickSumwrightGenericError);
}

}  // namespace
}  // namespace fennrick
