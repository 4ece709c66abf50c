// The LD_PRELOAD setting that loads one of the tests' shims into a run of a binary built like
// the tests themselves.
#ifndef FENNRICK_TESTS_PRELOAD_SHIM_H_
#define FENNRICK_TESTS_PRELOAD_SHIM_H_

#include <dlfcn.h>

#include <string>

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

// The value of LD_PRELOAD that loads the shim at `shimPath`: after the ASan runtime where there
// is one.
inline std::string PreloadValue(const std::string& shimPath) {
  const std::string asan = AsanRuntime();
  return (asan.empty() ? "" : asan + ":") + shimPath;
}

}  // namespace fennrick::testing

#endif  // FENNRICK_TESTS_PRELOAD_SHIM_H_
