/*
 * Compacts the row list in place, moving each first occurrence down over the dropped rows.
 */
#include "lang/src/virtual/distinct_rows.h"

#include <algorithm>
#include <string>
#include <utility>

#include "lang/src/virtual/catalog_value_text.h"

namespace zorvial::lang {

namespace {

std::string distinct_key(const std::vector<RowValue>& row) {
  std::string key;
  bool first = true;
  for (const std::string& text : catalog_value_texts(row)) {
    // Without a separator the integer rows (1, 23) and (12, 3) would both give the key 123.
    if (!first) key.push_back('\x01');
    first = false;
    key.append(text);
  }
  return key;
}

}  // namespace

void retain_distinct_rows(std::vector<std::vector<RowValue>>& rows) {
  std::vector<std::string> kept_keys;
  size_t kept = 0;
  for (size_t index = 0; index < rows.size(); ++index) {
    std::string key = distinct_key(rows[index]);
    if (std::find(kept_keys.begin(), kept_keys.end(), key) != kept_keys.end()) continue;
    kept_keys.push_back(std::move(key));
    // The test avoids moving a row onto itself, which could leave it empty.
    if (kept != index) rows[kept] = std::move(rows[index]);
    ++kept;
  }
  rows.resize(kept);
}

}  // namespace zorvial::lang
