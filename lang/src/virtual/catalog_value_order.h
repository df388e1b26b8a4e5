// The order of catalog values and of catalog rows, which filters, ORDER BY over a catalog
// relation and the in-memory order of edge-table rows share.
//
// compare_catalog_values(a, b): a is the row's value, b the other one. Incomparable when a is
// Missing or Null; otherwise by b's kind:
//   b Missing, Null, Json         incomparable
//   b Bool    a Bool              false before true
//             a Text              a read as a boolean word (parse_bool_text) against b; a text
//                                 that is no boolean word sorts after every Bool
//   b Int     a Int               signed order
//             a Float             a against b as a double; NaN incomparable
//             a Text              a read as a signed decimal integer (parse_sign); else
//                                 incomparable
//   b Float   a Int               a as a double against b; NaN incomparable
//             a Float             float order; NaN incomparable
//   b Text    a Bool              a against b read as a boolean word; a Bool sorts before a
//                                 text that is no boolean word
//             a Int               b read as a signed decimal integer; else incomparable
//             a Text              byte order of the UTF-8 bytes, a proper prefix first
//   b Id      a Id                collection id, then sequence
//   any other pair                incomparable (a text is never read as a float)
// Numbers compare by value whatever their kind, so Int 1 and Float 1.0 are equal.
//
// catalog_row_before(a, b, column): a sorts before b when compare_catalog_values of their
// values at `column` says less; when it says equal or incomparable, when the value texts
// (render_catalog_value) of a sort first byte-wise. Over a column of one kind besides Missing
// and Null this is a strict weak order; over mixed kinds it need not be, so sorts with it use
// stable_merge_sort, which finishes for any comparator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lang/src/base/row_value.h"

namespace zorvial::lang {

enum class CatalogOrdering : uint8_t { Less, Equal, Greater, Incomparable };

CatalogOrdering compare_catalog_values(const RowValue& a, const RowValue& b);

// REQUIRES: `column` is a position of both rows.
bool catalog_row_before(const std::vector<RowValue>& a, const std::vector<RowValue>& b,
                        size_t column);

// catalog_row_before's rule for two single values: the value order, then the texts.
bool catalog_value_before(const RowValue& a, const RowValue& b);

}  // namespace zorvial::lang
