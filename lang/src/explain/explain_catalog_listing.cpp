/*
 * Writes the listing one fact at a time through add_line, which joins a head, a value and a line
 * feed. Parts that are absent are spelled out as "(none)", "none" or "catalog order", so a reader
 * finds the same heads for every listing.
 */
#include "lang/src/explain/explain_catalog_listing.h"

#include <cstddef>
#include <string_view>

namespace zorvial::lang {

namespace {

constexpr std::string_view kCatalogWorkLine =
    "work: candidates = the rows above; no index is opened, no row is read, and the list is built "
    "once at prepare from the catalog readers (QL_CONTRACT §1, row \"catalog\")";

void add_line(std::string& text, std::string_view head, std::string_view value) {
  text.append(head);
  text.append(value);
  text.push_back('\n');
}

}  // namespace

std::string explain_catalog_listing(const CatalogListing& listing) {
  std::string text;
  add_line(text, "statement: ", listing.statement);
  add_line(text, "driver: ", listing.driver_note);
  std::string columns;
  for (size_t index = 0; index < listing.columns.size(); ++index) {
    if (index > 0) columns.append(", ");
    columns.append(listing.columns[index]);
  }
  // The view refers to the local columns string, which lives past the call.
  add_line(text, "columns: ", listing.columns.empty() ? std::string_view("(none)") : columns);
  if (listing.filters.empty()) {
    add_line(text, "filters: (none)", "");
  } else {
    add_line(text, "filters:", "");
    for (const std::string& filter : listing.filters) add_line(text, "  ", filter);
  }
  add_line(text, "order: ", listing.order ? std::string_view(*listing.order) : "catalog order");
  add_line(text, "distinct: ", listing.distinct ? "true" : "false");
  // The temporary string lasts until the end of the full expression, so the view add_line receives
  // stays valid while it is being appended.
  add_line(text, "limit: ", listing.limit ? std::to_string(*listing.limit) : std::string("none"));
  add_line(text, "rows: ", std::to_string(listing.rows.size()));
  add_line(text, kCatalogWorkLine, "");
  return text;
}

}  // namespace zorvial::lang
