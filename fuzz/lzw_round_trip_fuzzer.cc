// Fuzzes the LZW encoder with any data: decoding what it wrote must give the data back,
// followed by at most one 0x00 byte (the closing code when the data took an odd number of
// codes), and the stream must stay within twelve bits per input byte plus the closing code.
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

namespace {

void CheckRoundTrip(const uint8_t* data, size_t size) {
  using namespace fennrick;
  // Compression appends too: the stream starts after what the vector held.
  std::vector<uint8_t> compressed = {0x42};
  LzwCompress(data, size, compressed);
  FENNRICK_FUZZ_CHECK(compressed.size() >= 4);
  FENNRICK_FUZZ_CHECK(compressed[0] == 0x42);
  const size_t streamLength = compressed.size() - 1;
  // At most one code per input byte plus the closing code, 12 bits each, after 3 header bytes.
  FENNRICK_FUZZ_CHECK(streamLength <= 3 + (12 * (size + 1)) / 8);

  std::vector<uint8_t> decoded;
  LzwDecompress(compressed.data() + 1, streamLength, decoded);
  if (size == 0) {
    FENNRICK_FUZZ_CHECK(decoded.empty());
    return;
  }
  FENNRICK_FUZZ_CHECK(decoded.size() == size || decoded.size() == size + 1);
  FENNRICK_FUZZ_CHECK(std::equal(data, data + size, decoded.begin()));
  if (decoded.size() == size + 1) FENNRICK_FUZZ_CHECK(decoded.back() == 0x00);
}

// Inputs of a few kilobytes never fill the dictionary; this stretches one to well past the
// 3838th learned string (so the frozen dictionary is exercised too): pass k over the input has
// every byte XORed with a pseudo-random byte of k, so the data keeps the input's shape without
// collapsing into a few long strings.
std::vector<uint8_t> Stretch(const uint8_t* data, size_t size) {
  constexpr size_t kStretchedLength = 12 * 1024;
  std::vector<uint8_t> stretched(kStretchedLength + size);
  for (size_t i = 0; i < stretched.size(); ++i) {
    const uint32_t pass = static_cast<uint32_t>(i / size);
    const uint8_t noise = static_cast<uint8_t>((pass * 1103515245u + 12345u) >> 16);
    stretched[i] = data[i % size] ^ noise;
  }
  return stretched;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckRoundTrip(data, size);
  if (size > 0) {
    const std::vector<uint8_t> stretched = Stretch(data, size);
    CheckRoundTrip(stretched.data(), stretched.size());
  }
  return 0;
}
