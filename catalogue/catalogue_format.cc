// Process-wide values of the catalogue format.
#include "catalogue/catalogue_format.h"

namespace fennrick {

// Format version 4 (low half), signature scope 1 (high half). constinit keeps it out of the
// dynamic initialisation order: it holds its value before any other initialiser runs.
constinit const uint32_t kCatalogueVersionWord = 0x00010004u;

}  // namespace fennrick
