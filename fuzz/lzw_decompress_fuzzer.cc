// Fuzzes the LZW decoder with any stream. The decoder must stay inside its input and tables,
// and must either append to what the output held (never more than a stream of that length can
// decode to) or, for a damaged stream, empty the output altogether.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "catalogue/lzw.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fennrick::fuzz::QuietStandardOutput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fennrick;
  // Earlier contents of the vector, which decoding must keep in front of what it appends.
  const std::vector<uint8_t> before = {0xA5, 0x5A, 0x00, 0xFF};
  std::vector<uint8_t> output = before;
  LzwDecompress(data, size, output);

  if (output.empty()) return 0;  // a damaged stream empties the vector
  FENNRICK_FUZZ_CHECK(output.size() >= before.size());
  FENNRICK_FUZZ_CHECK(std::equal(before.begin(), before.end(), output.begin()));
  FENNRICK_FUZZ_CHECK(output.size() - before.size() <= LzwMaxDecodedLength(size));
  // A stream without the header decodes to nothing.
  if (size < 3 || data[0] != 0x1F || data[1] != 0x9D) {
    FENNRICK_FUZZ_CHECK(output.size() == before.size());
  }
  return 0;
}
