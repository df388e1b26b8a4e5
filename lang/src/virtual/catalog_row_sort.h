// The ORDER BY of in-memory answer rows by one value (catalog listings, edge-table rows):
// ascending in catalog_row_before's order, stable.
//
// Rows are first grouped by the text of their key value (render_catalog_value), in the order of
// first appearance; the groups are sorted with stable_merge_sort and the rows are laid out group
// by group, each group in its built order. Two values with the same text are never ordered
// apart by catalog_row_before (their value order says equal or incomparable), and two with
// different texts always are, so the groups are exactly the comparator's equivalence classes:
//   (1) when the order is a strict weak order (a column of one kind besides Missing and Null),
//       the result is std::stable_sort's;
//   (2) whatever the kinds, rows whose key values render alike keep their built order, and the
//       sort finishes.
// Each key's text is rendered once.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lang/src/base/row_value.h"
#include "lang/src/virtual/catalog_value_order.h"
#include "lang/src/virtual/catalog_value_text.h"
#include "lang/src/virtual/stable_merge_sort.h"

namespace zorvial::lang {

// Sorts `rows` by `key(row)`, a `const RowValue&` of each row, as above.
template <class Row, class Key>
void sort_rows_by_catalog_value(std::vector<Row>& rows, Key key) {
  if (rows.size() < 2) return;
  struct Group {
    size_t first = 0;  // the row whose value stands for the group
    std::string text;
    std::vector<size_t> members;
  };
  std::vector<Group> groups;
  std::unordered_map<std::string, size_t> group_of_text;
  for (size_t row_index = 0; row_index < rows.size(); ++row_index) {
    std::string text = render_catalog_value(key(rows[row_index]));
    auto [found, added] = group_of_text.try_emplace(text, groups.size());
    if (added) groups.push_back(Group{row_index, std::move(text), {}});
    groups[found->second].members.push_back(row_index);
  }
  stable_merge_sort(groups, [&](const Group& a, const Group& b) {
    switch (compare_catalog_values(key(rows[a.first]), key(rows[b.first]))) {
      case CatalogOrdering::Less:
        return true;
      case CatalogOrdering::Greater:
        return false;
      case CatalogOrdering::Equal:
      case CatalogOrdering::Incomparable:
        break;
    }
    return a.text < b.text;
  });
  std::vector<Row> sorted;
  sorted.reserve(rows.size());
  for (Group& group : groups)
    for (size_t member : group.members) sorted.push_back(std::move(rows[member]));
  rows = std::move(sorted);
}

// Catalog rows by their value at `column`. REQUIRES: `column` is a position of every row.
void sort_catalog_rows(std::vector<std::vector<RowValue>>& rows, size_t column);

}  // namespace zorvial::lang
