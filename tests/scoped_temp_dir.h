// A temporary directory for one test, removed with everything in it when the guard goes away,
// also when an assertion fails part-way.
#ifndef FENNRICK_TESTS_SCOPED_TEMP_DIR_H_
#define FENNRICK_TESTS_SCOPED_TEMP_DIR_H_

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace fennrick::testing {

class ScopedTempDir {
 public:
  // Makes a fresh directory below the system's temporary folder; `label` may hold any characters
  // a directory name can (brackets, blanks, non-ASCII) so that tests can exercise such paths.
  explicit ScopedTempDir(std::string_view label = "fennrick") {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(label) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScopedTempDir() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  bool ok() const { return !path_.empty(); }
  // The directory's path, without a trailing '/'.
  const std::string& path() const { return path_; }
  // `relative` joined to the directory with a '/'.
  std::string Join(std::string_view relative) const { return path_ + "/" + std::string(relative); }

 private:
  std::string path_;
};

// Writes `contents` to `path`, creating missing parent directories. Returns false on failure.
inline bool WriteTestFile(const std::string& path, std::string_view contents) {
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  out.close();
  return static_cast<bool>(out);
}

// The whole contents of `path`, or an empty text when it cannot be read.
inline std::string ReadTestFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace fennrick::testing

#endif  // FENNRICK_TESTS_SCOPED_TEMP_DIR_H_
