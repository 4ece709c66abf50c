// Synthetic catalogue bodies for the benchmarks: records and digests laid out exactly as the
// catalogue writer lays them out, for a game of many files in nested folders.
#ifndef FENNRICK_BENCH_CATALOGUE_BODY_H_
#define FENNRICK_BENCH_CATALOGUE_BODY_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fennrick::bench {

// The decompressed body of `fileCount` entries: names like "Content/world_07/zone_123/
// asset_004567.pak" in UTF-16, sizes spread from 0 to 12 MiB (so 0 to 3 digests each) and
// digests that are real SHA-256 values, as incompressible as those of real files. The same
// count always gives the same bytes.
std::vector<uint8_t> MakeCatalogueBody(uint32_t fileCount);

// The fewest entries whose body holds at least `bodyBytes` bytes.
uint32_t EntriesForBodyBytes(size_t bodyBytes);

// A whole catalogue file of `fileCount` entries around MakeCatalogueBody: header, no CRL
// block, the LZW-compressed body. The signature field is left zero: only the unverified
// reader can take it.
std::vector<uint8_t> MakeCatalogueFile(uint32_t fileCount);

}  // namespace fennrick::bench

#endif  // FENNRICK_BENCH_CATALOGUE_BODY_H_
