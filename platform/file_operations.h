// Further file-system operations beside file_system.h: more overloads of its queries, directory
// creation without parents, removal and renaming, inode and age queries, whole-file reads into
// text, absolute wide paths, and the directories of the running program and of the user.
#ifndef FENNRICK_PLATFORM_FILE_OPERATIONS_H_
#define FENNRICK_PLATFORM_FILE_OPERATIONS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace fennrick {

// Narrow paths are UTF-8; wide paths reach the system through wchar_to_utf8. Failures are
// reported only by the result; nothing is logged.

// True when stat succeeds, whatever the kind of file; the pointer form is false for null.
bool FileExists(const std::string& path);
bool FileExists(const std::wstring& path);
bool FileExists(const wchar_t* path);

// True when path is a directory or mkdir(path, 0755) succeeds. Parents are not created; an
// existing file that is not a directory gives false, and so does a narrow path that is not
// UTF-8 (it has no wide form).
bool EnsureDirectory(const std::wstring& path);
bool EnsureDirectory(const std::string& path);

// remove(path): a file or an empty directory. False for null or on failure.
bool RemoveFile(const char* path);
bool RemoveFile(const wchar_t* path);
bool RemoveFile(const std::wstring& path);

// rename(from, to); true on success.
bool RenameFile(const std::string& from, const std::string& to);
bool RenameFile(const std::wstring& from, const std::wstring& to);

// The inode number stat reports. Null leaves inode untouched; otherwise it is 0 unless the
// result is true.
bool GetFileInode(const char* path, uint64_t& inode);
bool GetFileInode(const wchar_t* path, uint64_t& inode);

// Milliseconds since the last modification, in whole seconds (stat's resolution) times 1000. A
// modification time in the future gives an age of 0. False (age 0) when stat fails.
bool GetFileAgeMs(const std::wstring& path, uint64_t& ageMs);

// The whole file through ReadWholeFile, unlimited. On success text receives the bytes unchanged
// (the wide form one character per byte, value 0 to 255, no decoding); on failure (a missing or
// empty file included) text keeps its old value.
bool ReadFileToString(const char* path, std::string& text);
bool ReadFileToWideString(const wchar_t* path, std::wstring& text);

// Reads a regular file with read() in pieces of up to 4096 bytes into the emptied output; other
// kinds of file (directories, pipes, devices) are refused before opening. A read error ends the
// file: what arrived before stays. True when the output ends non-empty.
bool ReadRegularFile(const char* path, std::vector<uint8_t>& bytes);
bool ReadRegularFile(const char* path, std::string& text);

// Wide twin of GetAbsolutePath: realpath into resolved (emptied first); false for an empty path,
// on failure, and when the resolved path is not UTF-8 (resolved then stays empty).
bool GetAbsolutePath(const std::wstring& path, std::wstring& resolved);

// The running program's own file as the system reports it; path is meaningful only when the
// result is true, which it is not for a path that is not UTF-8.
bool GetExecutablePath(std::wstring& path);

// The running program's directory with a trailing '/'; false with directory empty on failure
// (for the wide form also when the directory is not UTF-8).
bool GetExecutableDirectory(std::string& directory);
bool GetExecutableDirectory(std::wstring& directory);

// "HOME" when it is set (even to an empty value), else the password database's home directory
// of the real user, with a trailing '/'. False with directory empty when that text is empty.
bool GetHomeDirectory(std::string& directory);

}  // namespace fennrick

#endif  // FENNRICK_PLATFORM_FILE_OPERATIONS_H_
