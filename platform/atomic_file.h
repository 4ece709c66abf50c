// Writing a file whole or not at all: the bytes go to an unnamed file in the target's folder,
// which gets a name only once it is written and flushed to disk and then replaces the target in
// one rename. A run that is killed or fails part-way leaves an earlier file at the target
// untouched and no temporary file behind.
#ifndef FENNRICK_PLATFORM_ATOMIC_FILE_H_
#define FENNRICK_PLATFORM_ATOMIC_FILE_H_

#include <cstddef>
#include <string>

namespace fennrick {

enum class AtomicWriteResult {
  kOk,
  // The target cannot be created or replaced: its folder is missing or not writable, a
  // directory stands at the target, the rename over it is refused. Nothing was replaced.
  kCreateFailed,
  // Writing, flushing to disk, closing or linking failed. Nothing was replaced.
  kWriteFailed,
  // The new file stands at the target, but its folder could not be flushed to disk after the
  // rename, so a power cut may still bring the old file back or lose the new one.
  kFolderNotSynced,
};

// One replacement of the file at a UTF-8 path. Use: Open, any number of Write calls, Commit.
//
// The data goes to an O_TMPFILE file, which has no name until Commit links it in under a
// temporary name ".fennrick-<pid>-<n>.tmp" and at once renames that over the target; the folder
// is flushed to disk after the rename, so that a power cut cannot bring the old file back. On a
// file system without O_TMPFILE a named temporary file of that form holds the data from Open on;
// where the unnamed file cannot be linked (no /proc, and a kernel that lets only privileged
// processes link a descriptor), Commit copies its bytes into such a named file and goes on from
// there. While such a name exists it is removed if a signal whose default action ends the
// process arrives (a signal the process ignores, or handles itself, is left alone); only SIGKILL
// or a power cut in that time can leave it.
//
// The temporary file is removed on every path that does not end in a successful Commit, the
// destructor included. The replacement takes the process umask's permissions (like a newly
// created file) and, for a symbolic link at the target, replaces the link itself.
class AtomicFileWriter {
 public:
  explicit AtomicFileWriter(std::string path);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // Makes the temporary file: kOk or kCreateFailed (a directory at the target is refused here,
  // before anything is written).
  AtomicWriteResult Open();
  // Appends the bytes. False on a write error, and every later Write and Commit fails as well.
  bool Write(const void* data, size_t size);
  // Flushes the file to disk and puts it in the target's place. kCreateFailed when the target
  // cannot be replaced, kWriteFailed when any other step before the rename failed, a write
  // included, kFolderNotSynced when only the flush of the folder after it failed.
  AtomicWriteResult Commit();

  const std::string& path() const { return path_; }
  // The errno of the folder flush after a kFolderNotSynced Commit; 0 otherwise.
  int syncError() const { return syncError_; }

 private:
  AtomicWriteResult OpenNamed();
  bool LinkUnnamed();
  bool CopyIntoNamedFile();
  void Discard();
  void ForgetTemporaryName();

  // The target's folder, "." for a bare file name.
  std::string Folder() const { return folderPrefix_.empty() ? "." : folderPrefix_; }

  std::string path_;
  std::string folderPrefix_;   // the target's folder with its trailing '/', "" for a bare name
  std::string temporaryPath_;  // a name of ours in the folder, while one exists
  int fd_ = -1;
  bool unnamed_ = false;  // fd_ is an O_TMPFILE file
  bool failed_ = false;
  int syncError_ = 0;
};

// Open, Write and Commit of `size` bytes at `data` in one call, telling which kind of step
// failed so that callers can keep their own messages. After kFolderNotSynced, `*syncError`
// (when given) receives the errno of the folder flush.
AtomicWriteResult WriteFileAtomically(const std::string& path, const void* data, size_t size,
                                      int* syncError = nullptr);

// Flushes the entries of `folder` (its names, not the files they name) to disk, so that a file
// renamed or a folder made in it is still there after a power cut. False, with errno telling
// why, when the folder cannot be opened or flushed; a file system that cannot flush a folder
// (EINVAL) counts as flushed.
bool SyncFolder(const std::string& folder);

// Logs at level 1 that the new file at `path` is in place but its folder could not be synced
// (the errno `error`), so that it may not survive a power failure: the message of every caller
// for kFolderNotSynced.
void LogFolderNotSynced(const std::string& path, int error);

}  // namespace fennrick

#endif  // FENNRICK_PLATFORM_ATOMIC_FILE_H_
