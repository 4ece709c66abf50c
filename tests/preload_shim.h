// The LD_PRELOAD entry that loads a test shim into a run of the binary, also when the tests (and
// so the binary) are built with AddressSanitizer, whose runtime must come first.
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

// "LD_PRELOAD=" followed by the runtime, when there is one, and `shim`.
inline std::string ShimPreload(const std::string& shim) {
  const std::string asan = AsanRuntime();
  return "LD_PRELOAD=" + (asan.empty() ? "" : asan + ":") + shim;
}

}  // namespace fennrick::testing

#endif  // FENNRICK_TESTS_PRELOAD_SHIM_H_
