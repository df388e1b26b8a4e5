// This folder: the scalar indexes over the catalog: the values of their entries (index_values.h: a
// field value's scalar key under the index's kind, the text of an expression index, lower(col) or
// col->>'member'), on which the row writes and the queries must agree, and the postings of a row
// change with the unique check (this file).
//
// The scalar postings of a row change: which posting a scalar index loses and gains when a row
// goes from its old document to its new one, with the unique check of the value it gains.
//
// Posting key: 'p' ord(index), the scalar key of the value (index_values.h), ord(sequence)
// (catalog/format/catalog_keys.h); its value is empty. The index's tree is the store tree, or
// its own tree when it has one. The entries are written by the index maintenance of
// writes/, which dispatches over every family.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/json/json.h"
#include "core/engine/src/schema/index_descriptor.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

// The scalar key of the document's member `field` (absent when the document is not an object
// or lacks it: NULL), through the expression first when there is one. Errors: the scalar key
// encoder's InvalidInput texts.
[[nodiscard]] Result<std::vector<uint8_t>> scalar_index_value(
    std::string_view field, Kind kind, const std::optional<IndexExpression>& expression,
    const JsonValue& document);

// Constraint 23505 "duplicate key value violates unique constraint `{index}`: Key ({field})
// already exists": a unique scalar index meeting a value another row holds.
Error unique_violation(const IndexDescriptor& descriptor);

// Passes when the index is not unique, the value is NULL (00), or every posting of the value
// belongs to `sequence`. Errors: Constraint 23505 "duplicate key value violates unique
// constraint `{index}`: Key ({field}) already exists"; Corrupt "unique scalar entry" for a
// posting that does not end in one canonical ord(sequence) or has a value; the cursor's
// Failed, Kernel, Unsupported.
[[nodiscard]] Result<void> check_scalar_unique(Database& db, const IndexDescriptor& descriptor,
                                               kernel::Bytes value_key, uint64_t sequence);

// The postings one row change removes and adds: nothing to do when the old and the new value
// keys are equal; otherwise the old document's posting goes and the new document's comes.
struct ScalarPostingChange {
  std::optional<std::vector<uint8_t>> removed;
  std::optional<std::vector<uint8_t>> added;
};

// The posting change of row `sequence` from `old_document` to `new_document` (nullptr: none),
// once the value it adds has passed check_scalar_unique. Errors: scalar_index_value's and
// check_scalar_unique's.
[[nodiscard]] Result<ScalarPostingChange> scalar_posting_change(Database& db,
                                                                const IndexDescriptor& descriptor,
                                                                uint64_t sequence,
                                                                const JsonValue* old_document,
                                                                const JsonValue* new_document);

}  // namespace zorvial::engine
