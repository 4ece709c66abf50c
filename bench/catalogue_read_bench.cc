// Reading a catalogue of 100,000 entries into file entries (header checks, decompression and
// records, as the list action does, without the signature check), and at 25,000 and 50,000
// entries to show the cost per entry stays flat.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/catalogue_body.h"
#include "catalogue/catalogue.h"
#include "catalogue/file_entry.h"
#include "platform/result_code.h"

namespace {

void BM_CatalogueRead(benchmark::State& state) {
  const uint32_t count = static_cast<uint32_t>(state.range(0));
  const std::vector<uint8_t> file = fennrick::bench::MakeCatalogueFile(count);
  const fennrick::HashCatalogue catalogue{std::string()};
  for (auto _ : state) {
    fennrick::CatalogueEntryList entries;
    if (catalogue.GetUnverifiedCatalogueFileList(file, entries) != fennrick::kOk ||
        entries.size() != count) {
      state.SkipWithError("the catalogue did not read back");
      break;
    }
    benchmark::DoNotOptimize(entries.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
  state.counters["file_bytes"] = static_cast<double>(file.size());
}
BENCHMARK(BM_CatalogueRead)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
