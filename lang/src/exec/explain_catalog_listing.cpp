/*
 * Returns an empty string for every listing, without reading it.
 */
#include "lang/src/exec/explain_catalog_listing.h"

namespace zorvial::lang {

std::string explain_catalog_listing(const CatalogListing&) { return {}; }

}  // namespace zorvial::lang
