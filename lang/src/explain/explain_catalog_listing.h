// The EXPLAIN text of a catalog listing compiled from EXPLAIN SELECT over a catalog relation:
// nine facts, one per line, each line ended by a line feed, the last included. Nothing runs: the
// text reports what the listing built at prepare holds.
#pragma once

#include <string>

#include "lang/src/virtual/catalog_listing.h"

namespace zorvial::lang {

std::string explain_catalog_listing(const CatalogListing& listing);

}  // namespace zorvial::lang
