// LZW compression and decompression of a catalogue body of about 50 MB, and the cost per byte
// at a quarter and half that size (linear cost shows as equal rates).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/catalogue_body.h"
#include "catalogue/lzw.h"

namespace {

constexpr size_t kFullBody = 50u * 1000 * 1000;

const std::vector<uint8_t>& Body(int64_t bytes) {
  // Built once, on the first call, and at least kFullBody bytes long, so a slice of up to
  // kFullBody bytes stays in range. The slice may end inside a record; LZW sees only bytes.
  static std::vector<uint8_t> full =
      fennrick::bench::MakeCatalogueBody(fennrick::bench::EntriesForBodyBytes(kFullBody));
  static std::vector<uint8_t> part;
  // Overwrites the slice that the previous call returned, so a caller that keeps the bytes must
  // copy them, as both benchmarks do.
  part.assign(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(bytes));
  return part;
}

void BM_LzwCompress(benchmark::State& state) {
  const std::vector<uint8_t> body = Body(state.range(0));
  std::vector<uint8_t> stream;
  for (auto _ : state) {
    // Emptied because LzwCompress appends; the capacity stays, so later rounds can reuse the
    // buffer.
    stream.clear();
    fennrick::LzwCompress(body.data(), body.size(), stream);
    benchmark::DoNotOptimize(stream.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(body.size()));
  // Compressed over original size, from the last round: 0.5 would mean half the size.
  state.counters["ratio"] = static_cast<double>(stream.size()) / static_cast<double>(body.size());
}

void BM_LzwDecompress(benchmark::State& state) {
  const std::vector<uint8_t> body = Body(state.range(0));
  std::vector<uint8_t> stream;
  // Compressed once outside the timed loop, so only decompression is measured.
  fennrick::LzwCompress(body.data(), body.size(), stream);
  std::vector<uint8_t> decoded;
  for (auto _ : state) {
    decoded.clear();
    fennrick::LzwDecompress(stream.data(), stream.size(), decoded);
    benchmark::DoNotOptimize(decoded.data());
  }
  if (decoded.size() < body.size()) state.SkipWithError("decoded body too short");
  // Counts decompressed bytes, so the rate compares directly with that of BM_LzwCompress.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(body.size()));
}

BENCHMARK(BM_LzwCompress)
    ->Arg(kFullBody / 4)
    ->Arg(kFullBody / 2)
    ->Arg(kFullBody)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzwDecompress)
    ->Arg(kFullBody / 4)
    ->Arg(kFullBody / 2)
    ->Arg(kFullBody)
    ->Unit(benchmark::kMillisecond);

}  // namespace
