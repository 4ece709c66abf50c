// Writes an unsigned catalogue of synthetic entries (MakeCatalogueFile) for timing the list
// action's reading of a large catalogue end to end.
// Usage: fennrick_bench_catalogue <entries> <output path>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "bench/catalogue_body.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::printf("usage: %s <entries> <output path>\n", argv[0]);
    return 1;
  }
  const unsigned long entries = std::strtoul(argv[1], nullptr, 10);
  const std::vector<uint8_t> file =
      fennrick::bench::MakeCatalogueFile(static_cast<uint32_t>(entries));
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return out ? 0 : 1;
}
