// Preloading a shim of the tests into runs of the built binary: the LD_PRELOAD entry that names
// it (after the ASan runtime in a sanitizer build), and an environment that runs started while a
// guard lives inherit.
#ifndef FENNRICK_TESTS_PRELOAD_SHIM_H_
#define FENNRICK_TESTS_PRELOAD_SHIM_H_

#include <dlfcn.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fennrick::testing {

// The ASan runtime when this test, and so the binary under test, is built with it: a library
// preloaded into such a binary must come after that runtime.
inline std::string AsanRuntime() {
  void* symbol = dlsym(RTLD_DEFAULT, "__asan_init");
  Dl_info info{};
  if (symbol == nullptr || dladdr(symbol, &info) == 0 || info.dli_fname == nullptr) return "";
  const std::string path = info.dli_fname;
  return path.find("libasan") != std::string::npos ? path : "";
}

// The value of LD_PRELOAD that loads `shim` into the binary under test.
inline std::string PreloadValue(const std::string& shim) {
  const std::string asan = AsanRuntime();
  return (asan.empty() ? "" : asan + ":") + shim;
}

// "LD_PRELOAD=" and the value that loads `shim`.
inline std::string ShimPreload(const std::string& shim) {
  return "LD_PRELOAD=" + PreloadValue(shim);
}

// Sets environment variables of this process for its lifetime and restores them afterwards, so
// that the runs it starts meanwhile inherit them.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(std::vector<std::pair<std::string, std::string>> variables) {
    for (auto& [name, value] : variables) {
      const char* earlier = getenv(name.c_str());
      earlier_.emplace_back(name, earlier != nullptr ? std::optional<std::string>(earlier)
                                                     : std::nullopt);
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : earlier_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> earlier_;
};

}  // namespace fennrick::testing

#endif  // FENNRICK_TESTS_PRELOAD_SHIM_H_
