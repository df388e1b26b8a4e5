/*
 * Resolves collection names to ids, lists them, and writes or deletes the records that make a
 * schema exist. A lookup builds the name key, reads the id and checks it against the collection's
 * descriptor, so a record that disagrees is an error and not an answer. The listings walk the key
 * family from its first byte and close their cursor before returning, on errors too. The schema
 * writers empty the descriptor slot before they touch the store.
 */
#include "core/engine/src/catalog/collections/names.h"

#include <algorithm>

#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/catalog/collections/catalog_descriptor.h"
#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/unicode/utf8_check.h"

namespace zorvial::engine {

namespace {

constexpr std::string_view kDefaultSchema = "public";

// The result is a view into `bytes`, so it lives only as long as the key it came from.
Result<std::string_view> name_text(kernel::Bytes bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (check_utf8(text)) return std::unexpected(Error::corrupt("collection-name encoding"));
  if (text.empty()) return std::unexpected(Error::corrupt("empty collection or schema name"));
  return text;
}

bool holds_separator(std::string_view text) {
  return text.find(static_cast<char>(kNameSeparator)) != std::string_view::npos;
}

bool in_name_family(const std::vector<uint8_t>& key) {
  return !key.empty() && key[0] == kCollectionNameTag;
}

}  // namespace

// The key 10 FF s FF n gives schema "s" and name "n", and 10 FF s is a schema record. A lone 10
// falls through to the last line and is refused there for its empty name.
Result<NameKey> decode_collection_name_key(kernel::Bytes key) {
  if (key.empty() || key[0] != kCollectionNameTag)
    return std::unexpected(Error::corrupt("collection-name key tag"));
  if (key.size() > 1 && key[1] == kNameSeparator) {
    kernel::Bytes rest = key.subspan(2);
    // The first separator ends the schema. A further FF stays in the name and fails its UTF-8
    // check, so a key cannot be split in two ways.
    auto separator = std::find(rest.begin(), rest.end(), kNameSeparator);
    if (separator == rest.end()) return SchemaRecordKey{ZV_TRY(name_text(rest))};
    size_t at = static_cast<size_t>(separator - rest.begin());
    std::string_view schema = ZV_TRY(name_text(rest.first(at)));
    std::string_view name = ZV_TRY(name_text(rest.subspan(at + 1)));
    return CollectionNameKey{schema, name};
  }
  return CollectionNameKey{std::nullopt, ZV_TRY(name_text(key.subspan(1)))};
}

namespace {

Result<std::optional<CollectionId>> resolve_by_name_record(Database& db, std::string_view schema,
                                                           std::string_view name,
                                                           bool dropping_too) {
  // Stays empty for "public", whose collections have unqualified keys and descriptors without a
  // schema.
  std::optional<std::string_view> named;
  if (schema != kDefaultSchema) named = schema;
  // Without this test the unqualified name FF s FF n would build the same key as collection "n" of
  // schema "s" and could answer with that collection's id.
  if ((named && holds_separator(*named)) || holds_separator(name))
    return std::optional<CollectionId>();
  if (db.poisoned()) return std::unexpected(Error::failed());
  Key key = collection_name_key(named, name);
  auto found = ZV_TRY(tx_get(db, kernel::Bytes(key.data(), key.size())));
  if (!found) return std::unexpected(Error::from_kernel(std::move(found).error()));
  if (!*found) return std::optional<CollectionId>();
  const std::vector<uint8_t>& value = **found;
  // The length is checked before the load below, which reads four bytes.
  if (value.size() != 4) return std::unexpected(Error::corrupt("collection-name mapping"));
  CollectionId id{kernel::load_be<uint32_t>(value.data())};
  CatalogDescriptor descriptor =
      ZV_TRY(dropping_too ? load_catalog_descriptor(db, id) : catalog_entry(db, id));
  // Both sides must lack a schema or hold the same one; a descriptor that spells out "public" does
  // not match the default schema.
  bool same_schema =
      named ? (descriptor.schema && *descriptor.schema == *named) : !descriptor.schema;
  if (descriptor.name != name || !same_schema)
    return std::unexpected(Error::corrupt("collection-name identity"));
  return std::optional<CollectionId>(id);
}

}  // namespace

Result<std::optional<CollectionId>> resolve_collection(Database& db, std::string_view schema,
                                                       std::string_view name) {
  return resolve_by_name_record(db, schema, name, false);
}

Result<std::optional<CollectionId>> resolve_collection_in_any_state(Database& db,
                                                                    std::string_view schema,
                                                                    std::string_view name) {
  return resolve_by_name_record(db, schema, name, true);
}

Result<std::vector<QualifiedCollectionName>> collection_names(Database& db) {
  const uint8_t start[] = {kCollectionNameTag};
  TxCursor cursor = ZV_TRY(tx_cursor_seek(db, kernel::Bytes(start, 1)));
  std::vector<QualifiedCollectionName> names;
  while (true) {
    auto entry = cursor.next();
    if (!entry) {
      cursor.close();
      return std::unexpected(std::move(entry).error());
    }
    // The walk ends at the end of the tree or at the first key of another family.
    if (!*entry || !in_name_family((*entry)->key)) break;
    const std::vector<uint8_t>& key = (*entry)->key;
    auto decoded = decode_collection_name_key(kernel::Bytes(key.data(), key.size()));
    if (!decoded) {
      cursor.close();
      return std::unexpected(std::move(decoded).error());
    }
    // Schema records share the family but name no collection, so they are passed over. The names
    // are copied because the decoded views point into this entry's key.
    if (const auto* collection = std::get_if<CollectionNameKey>(&*decoded)) {
      names.push_back({std::string(collection->schema.value_or(kDefaultSchema)),
                       std::string(collection->name)});
    }
  }
  cursor.close();
  return names;
}

Result<std::vector<std::string>> list_collections(Database& db) {
  const uint8_t start[] = {kCollectionNameTag};
  TxCursor cursor = ZV_TRY(tx_cursor_seek(db, kernel::Bytes(start, 1)));
  std::vector<std::string> names;
  while (true) {
    auto entry = cursor.next();
    if (!entry) {
      cursor.close();
      return std::unexpected(std::move(entry).error());
    }
    if (!*entry || !in_name_family((*entry)->key)) break;
    // Qualified names and schema records all sort after the unqualified names.
    const std::vector<uint8_t>& key = (*entry)->key;
    // FF is greater than any byte of UTF-8 text, so with keys 10 a, 10 b, 10 FF s the walk can
    // stop at the third without missing a name.
    if (key.size() > 1 && key[1] == kNameSeparator) break;
    std::string_view text(reinterpret_cast<const char*>(key.data() + 1), key.size() - 1);
    if (check_utf8(text)) {
      cursor.close();
      return std::unexpected(Error::corrupt("collection-name encoding"));
    }
    names.emplace_back(text);
  }
  cursor.close();
  return names;
}

Result<void> write_schema_record(Database& db, std::string_view schema) {
  // The feature is admitted before the record is put, so a refused admission leaves no schema
  // record behind.
  ZV_TRY(admit_feature(db, feature::kSchemas));
  PageWalStore* store = ZV_TRY(require_writer(db));
  // Emptied before the put, so the slot holds no earlier descriptor even when the put fails.
  db.descriptor_slot().set(std::nullopt);
  Key key = qualified_name_key(schema);
  ZV_TRY(writer_put(*store, kernel::Bytes(key.data(), key.size()), kernel::Bytes()));
  return {};
}

// Deletes just the key 10 FF s. Keys of collections in the schema, such as 10 FF s FF n, are
// neither looked for nor removed, and the feature bit is left as it is.
Result<void> remove_schema_record(Database& db, std::string_view schema) {
  PageWalStore* store = ZV_TRY(require_writer(db));
  db.descriptor_slot().set(std::nullopt);
  Key key = qualified_name_key(schema);
  ZV_TRY(writer_delete(*store, kernel::Bytes(key.data(), key.size())));
  return {};
}

}  // namespace zorvial::engine
