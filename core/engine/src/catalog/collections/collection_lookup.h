// Collection lookups by id: the catalog descriptor of a collection through the handle's
// descriptor slot, and the two read-only views built on it (the layout view and the edge-table
// binding).
//
// The descriptor slot (Database::descriptor_slot) holds nothing or a copy of one descriptor,
// keyed by that descriptor's own collection id:
//   (1) a load that misses and succeeds replaces the slot's content with the loaded copy;
//   (2) write_catalog_descriptor replaces it after all three copies are put;
//   (3) a finished drop and the restore after a rollback empty it;
//   (4) a failed load or write leaves it as it was.
// So repeated operations on one collection read the stored copies once; switching collections
// reloads. Thread-safety: the handle's, one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/catalog_descriptor.h"
#include "core/engine/src/schema/layout.h"

namespace zorvial::engine {

class Database;

// What describe, the compilers and query preparation see of a collection.
struct CollectionLayout {
  std::string name;
  // The layout's fields in order, without the managed external-key field "__z7_key"; with
  // timestamps the last two are `_created_unix` and `_updated_unix`.
  std::vector<LayoutField> fields;
  uint32_t layout_id = 0;
  std::vector<DeclaredType> declared_types;
  std::vector<ColumnRule> column_rules;
  // "public" for the default schema.
  std::string schema;
  CollectionId collection;
  bool timestamps = false;
  bool operator==(const CollectionLayout&) const = default;
};

// The descriptor of `collection`, DROPPING or not: Failed when the handle is poisoned; the
// slot's copy when it holds this collection; else the agreement read of the three copies
// (a copy naming another collection id counts as damaged), whose Kernel, Unsupported and
// Corrupt "conflicting metadata copies" / "all metadata copies missing or damaged" are
// answered as they are; then Corrupt "DROPPING catalog record without feature admission" or
// "schema-qualified catalog record without feature admission" when the header's feature word
// lacks bit 0x200 or 0x20000; then the slot holds a copy.
[[nodiscard]] Result<CatalogDescriptor> load_catalog_descriptor(Database& db,
                                                                CollectionId collection);

// load_catalog_descriptor, refusing a collection whose drop is in flight with InvalidInput
// "collection `{name}` is DROPPING (phase {phase name}, {n} entries removed): it holds no
// readable state and accepts no writes; DROP TABLE {table} CASCADE finishes the drop", the
// table as dropping_table_name gives it.
[[nodiscard]] Result<CatalogDescriptor> catalog_entry(Database& db, CollectionId collection);

// The name a DROP TABLE of the collection takes: "{schema}.{name}", or the name alone in the
// default schema.
std::string dropping_table_name(const CatalogDescriptor& descriptor);

// catalog_entry, then the layout the descriptor names (load_layout's errors), as the view.
[[nodiscard]] Result<CollectionLayout> collection_layout(Database& db, CollectionId collection);

// The view of `collection` from its loaded `descriptor`, DROPPING or not (a drop keeps the
// layout until its last step): the layout the descriptor names (load_layout's errors).
[[nodiscard]] Result<CollectionLayout> descriptor_layout(Database& db, CollectionId collection,
                                                         CatalogDescriptor descriptor);

// catalog_entry's edge-table binding: none for a collection that is not an edge table.
[[nodiscard]] Result<std::optional<EdgeTableBinding>> collection_descriptor(
    Database& db, CollectionId collection);

}  // namespace zorvial::engine
