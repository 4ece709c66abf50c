/*
 * Keeps the catalogue's two texts: the product identifier is fixed at construction, while the
 * label can be replaced later.
 */
#include "catalogue/catalogue.h"

#include <utility>

namespace fennrick {

Catalogue::~Catalogue() = default;

HashCatalogue::HashCatalogue(std::string productId) : productId(std::move(productId)) {}

HashCatalogue::~HashCatalogue() = default;

const std::string& HashCatalogue::GetLabel() const { return label; }

void HashCatalogue::SetLabel(const std::string& text) { label = text; }

}  // namespace fennrick
