/*
 * Finds a collection's descriptor by id, from the database's descriptor slot or from the stored
 * copies, and builds narrower views from it. Every lookup here starts in load_catalog_descriptor,
 * except descriptor_layout, which takes a descriptor already loaded. catalog_entry adds the
 * refusal of dropping collections, and the layout and binding lookups by id go through it, so code
 * that must see a dropping collection uses the unguarded load instead.
 */
#include "core/engine/src/catalog/collections/collection_lookup.h"

#include <string>

#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/collections/layout_records.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/catalog/format/replica_read.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

Result<CatalogDescriptor> load_catalog_descriptor(Database& db, CollectionId collection) {
  // Tested before the slot, so a poisoned handle fails even when the descriptor is cached.
  if (db.poisoned()) return std::unexpected(Error::failed());
  {
    // The inner block ends the borrow before the slot is set further down.
    auto slot = db.descriptor_slot().borrow();
    if (*slot && (*slot)->collection == collection) return **slot;
  }
  // A copy that names another collection is damaged, not a conflict: it is skipped like an
  // undecodable one.
  auto decode = [collection](kernel::Bytes record) -> Result<CatalogDescriptor> {
    CatalogDescriptor descriptor = ZV_TRY(decode_catalog_descriptor(record));
    // The id in the key and the id in the record must agree. Checking inside the decoder lets a
    // good copy still answer for a misplaced one.
    if (descriptor.collection != collection)
      return std::unexpected(Error::corrupt("catalog descriptor identity"));
    return descriptor;
  };
  CatalogDescriptor descriptor = ZV_TRY(read_replicated<CatalogDescriptor>(
      handle_lookup(db),
      [collection](uint8_t copy) {
        return collection_replica_key(kCatalogDescriptorTag, collection, copy);
      },
      decode));
  uint64_t features = db.feature_word();
  // A drop state in a record is valid only while the header announces a drop; the two disagreeing
  // means the catalog is inconsistent.
  if (descriptor.drop && (features & feature::kDropInFlight) == 0) {
    return std::unexpected(Error::corrupt("DROPPING catalog record without feature admission"));
  }
  if (descriptor.schema && (features & feature::kSchemas) == 0) {
    return std::unexpected(
        Error::corrupt("schema-qualified catalog record without feature admission"));
  }
  // Set only after both feature checks, so a refused descriptor is not served from the slot next
  // time.
  db.descriptor_slot().set(descriptor);
  return descriptor;
}

std::string dropping_table_name(const CatalogDescriptor& descriptor) {
  // Example: schema `sales` and name `orders` give `sales.orders`; without a schema the result is
  // `orders`.
  return descriptor.schema ? *descriptor.schema + "." + descriptor.name : descriptor.name;
}

Result<CatalogDescriptor> catalog_entry(Database& db, CollectionId collection) {
  CatalogDescriptor descriptor = ZV_TRY(load_catalog_descriptor(db, collection));
  if (descriptor.drop) {
    return std::unexpected(
        Error::invalid_input("collection `" + descriptor.name + "` is DROPPING (phase " +
                             drop_phase_name(descriptor.drop->phase) + ", " +
                             std::to_string(descriptor.drop->entries_removed) +
                             " entries removed): it holds no readable state and accepts no writes; "
                             "DROP TABLE " +
                             dropping_table_name(descriptor) + " CASCADE finishes the drop"));
  }
  return descriptor;
}

Result<CollectionLayout> collection_layout(Database& db, CollectionId collection) {
  return descriptor_layout(db, collection, ZV_TRY(catalog_entry(db, collection)));
}

Result<CollectionLayout> descriptor_layout(Database& db, CollectionId collection,
                                           CatalogDescriptor descriptor) {
  std::vector<LayoutField> fields;
  {
    LayoutRef layout = ZV_TRY(load_layout(db, descriptor.layout_id));
    // The fields are copied because the layout is held by reference here, and the view removes one
    // of them.
    fields = layout->fields;
  }
  // Erasing the first element of an empty vector is undefined, so a layout without fields stops
  // here.
  ZV_ASSERT(!fields.empty(), "a collection layout starts with the external-key field");
  fields.erase(fields.begin());
  CollectionLayout view;
  view.name = std::move(descriptor.name);
  view.fields = std::move(fields);
  view.layout_id = descriptor.layout_id;
  view.declared_types = std::move(descriptor.declared_types);
  view.column_rules = std::move(descriptor.column_rules);
  // The descriptor leaves the default schema out; the view spells it, so its readers need no
  // special case.
  view.schema = descriptor.schema ? std::move(*descriptor.schema) : std::string("public");
  view.collection = collection;
  view.timestamps = descriptor.timestamps;
  return view;
}

Result<std::optional<EdgeTableBinding>> collection_descriptor(Database& db,
                                                              CollectionId collection) {
  CatalogDescriptor descriptor = ZV_TRY(catalog_entry(db, collection));
  // The explicit move is needed: a member of a local is not moved implicitly on return.
  return std::move(descriptor.binding);
}

}  // namespace zorvial::engine
