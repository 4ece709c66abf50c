// The per-file steps of writing a hash catalogue: hashing one file chunk by chunk and filling
// its entry record. HashCatalogue::Create (catalogue/catalogue.h) runs them for every file.
#ifndef FENNRICK_CATALOGUE_CATALOGUE_WRITER_H_
#define FENNRICK_CATALOGUE_CATALOGUE_WRITER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/file_entry.h"
#include "platform/result_code.h"

namespace fennrick {

// Fills `output` for the file at `filePath`: its size (taken from the opened file; only that many
// bytes are hashed), its digests, and its stored name (the path less a leading "./"). The path is
// examined before it is opened, and only a regular file is opened. An empty file gets no digests
// and a level-2 warning. Results:
// kOk; kCatalogueIOError for an empty path (no message), a file that cannot be examined, one
// whose read fails, and one whose size, modification time, change time or identity differ after
// hashing from when it was opened (each logged); kCatalogueError, logged, for a stored name that
// holds a '\', is absolute, has a ".." part or is over kCataloguePathUnits UTF-16 units, for a
// path that is not a regular file (nothing is read then) and for a file that exists but cannot
// be opened (with the cause).
ResultCode CreateEntryRecord(const std::wstring& filePath, EntryRecordWithDigests& output);

// Replaces `digests` by the SHA-256 of every kReadChunkSize chunk of the first `size` bytes of
// the file, logging "Hashing <path>..." at level 3 (the path shown with ShowBytes) and progress
// dots after it, then a line end, also when hashing fails. Results: kOk;
// kFileVerificationIOError, `digests` untouched, for an empty path or a size of 0;
// kCatalogueError when the file cannot be opened or a chunk cannot be hashed; kCatalogueIOError
// when a chunk cannot be read or the file changed while it was read. Every failure is logged at
// level 1, naming the file.
ResultCode HashFile(const std::wstring& filePath, uint64_t size,
                    std::vector<Sha256Digest>& digests);

}  // namespace fennrick

#endif  // FENNRICK_CATALOGUE_CATALOGUE_WRITER_H_
