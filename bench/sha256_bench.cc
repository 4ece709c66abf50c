// The library's own in-memory SHA-256 rate over 4 MiB buffers, the chunk size of hashing and
// verification: the yardstick that generate and verify are measured against.
#include <benchmark/benchmark.h>
#include <mbedtls/sha256.h>

#include <cstdint>
#include <vector>

#include "platform/chunked_file_reader.h"

namespace {

void BM_Sha256Chunk(benchmark::State& state) {
  std::vector<unsigned char> chunk(fennrick::kReadChunkSize);
  for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<unsigned char>(i * 131 + 7);
  unsigned char digest[32];
  for (auto _ : state) {
    mbedtls_sha256_ret(chunk.data(), chunk.size(), digest, 0);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(chunk.size()));
}
BENCHMARK(BM_Sha256Chunk)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
