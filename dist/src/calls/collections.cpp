/*
 * Checks the field list of a create call and runs the bodies that create, drop, list and count
 * collections on a Database the caller hands in. parse_field_list needs no database, so a bad list
 * can be refused before a write begins. Create, drop and count look the name up in the default
 * schema and differ in what a missing one means: create goes ahead, drop answers 0 and count fails
 * with UnknownCollection. Drop first looks for an unfinished drop of the same name, because the
 * ordinary lookup would refuse that collection.
 */
#include "dist/src/calls/collections.h"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/names.h"
#include "core/engine/src/catalog/collections/row_count.h"
#include "core/engine/src/index/graph/drop_collection_begin.h"
#include "core/engine/src/writes/drop_collection_steps.h"
#include "dist/src/calls/scan.h"

namespace zorvial::dist {

using engine::CollectionId;
using engine::Database;
using engine::JsonValue;
using engine::Kind;
using engine::LayoutField;

namespace {

constexpr std::string_view kDefaultSchema = "public";

// The kind words in the order of the Kind codes.
constexpr std::array<std::string_view, 8> kKindWords = {"text", "int", "real",  "bool",
                                                        "json", "geo", "point", "vector"};

// Opens the backtick that `rest` has to close: index 2 with ".name` must be a string" gives
// "`fields[2].name` must be a string".
ArgumentError element_error(size_t index, std::string_view rest) {
  return ArgumentError{"`fields[" + std::to_string(index) + "]" + std::string(rest)};
}

// One element of the field list, checked in the fixed order.
kernel::Result<LayoutField, ArgumentError> parse_field(const JsonValue& element, size_t index) {
  if (!element.is_object()) return std::unexpected(element_error(index, "` must be a JSON object"));
  const JsonValue* name = element.find("name");
  if (name == nullptr || !name->is_string()) {
    return std::unexpected(element_error(index, ".name` must be a string"));
  }
  const JsonValue* kind = element.find("kind");
  if (kind == nullptr || !kind->is_string()) {
    return std::unexpected(element_error(index, ".kind` must be a string"));
  }
  std::optional<Kind::Code> code;
  for (size_t word = 0; word < kKindWords.size(); ++word) {
    // The position in kKindWords is cast straight to the code, so "json" at index 4 becomes code
    // 4, and reordering the words would silently change what a field is stored as. The match is
    // exact: "Text" finds nothing.
    if (kKindWords[word] == kind->as_string()) code = static_cast<Kind::Code>(word);
  }
  if (!code) {
    return std::unexpected(element_error(
        index, ".kind` is `" + std::string(kind->as_string()) +
                   "`; the kinds are text, int, real, bool, json, geo, point and vector"));
  }
  // A whole number is a JSON integer: 2.0 and 1e3 read as floats and never qualify.
  const JsonValue* dimension = element.find("dimension");
  std::optional<uint64_t> whole = dimension != nullptr ? dimension->to_u64() : std::nullopt;
  if (*code == Kind::Vector) {
    // Zero does read as a whole number, so it needs its own test beside the empty optional.
    if (!whole || *whole == 0) {
      return std::unexpected(
          element_error(index, ".dimension` must be a positive whole number for a vector field"));
    }
    return LayoutField{std::string(name->as_string()), Kind::vector(*whole)};
  }
  // Here even 0 is refused, since it fills `whole`; -1, 2.5 or "3" leave it empty and are ignored.
  if (whole) {
    return std::unexpected(element_error(index, ".dimension` belongs to a vector field only"));
  }
  return LayoutField{std::string(name->as_string()), Kind{*code, 0}};
}

}  // namespace

// An empty array is accepted and gives an empty list. The first element that fails ends the loop,
// and the fields gathered before it are discarded.
kernel::Result<std::vector<LayoutField>, ArgumentError> parse_field_list(const JsonValue& fields) {
  if (!fields.is_array()) {
    return std::unexpected(
        ArgumentError{R"(`fields` must be a JSON array of {"name": ..., "kind": ...})"});
  }
  std::vector<LayoutField> out;
  out.reserve(fields.as_array().size());
  for (size_t index = 0; index < fields.as_array().size(); ++index) {
    out.push_back(ZV_TRY(parse_field(fields.as_array()[index], index)));
  }
  return out;
}

// Turns a missing name into an error for callers that cannot go on without the collection. Create
// and drop call resolve_collection directly, because absence is an ordinary answer for them.
DbResult<CollectionId> resolve_known_collection(Database& db, std::string_view name) {
  std::optional<CollectionId> found = ZV_TRY(engine::resolve_collection(db, kDefaultSchema, name));
  if (!found) return std::unexpected(DbError::unknown_collection(std::string(name)));
  return *found;
}

DbResult<int32_t> create_collection_body(Database& db, std::string_view name,
                                         std::vector<LayoutField> fields) {
  std::optional<CollectionId> found = ZV_TRY(engine::resolve_collection(db, kDefaultSchema, name));
  // Leaves before `fields` is used, so a repeated create with a different field list still answers
  // 0 and changes nothing.
  if (found) return 0;
  ZV_TRY(db.create_collection(kDefaultSchema, name, std::move(fields), {}, {}));
  return 1;
}

namespace {

// Whether the drop in flight on the handle is that of `name` in the default schema.
DbResult<std::optional<CollectionId>> dropping_named(Database& db, std::string_view name) {
  // This test guards the dereference of db.dropping() below and spares the descriptor load when no
  // drop is in flight.
  if (!db.dropping()) return std::optional<CollectionId>();
  engine::CatalogDescriptor descriptor =
      ZV_TRY(engine::load_catalog_descriptor(db, *db.dropping()));
  // A descriptor that carries no schema counts as belonging to the default one.
  bool default_schema = !descriptor.schema || *descriptor.schema == kDefaultSchema;
  if (default_schema && descriptor.name == name) return std::optional(descriptor.collection);
  // The drop in flight belongs to another collection, so the caller goes on to the ordinary lookup
  // of its own name.
  return std::optional<CollectionId>();
}

}  // namespace

DbResult<int32_t> drop_collection_body(Database& db, std::string_view name) {
  // A drop that failed part way left its collection DROPPING, which the lookup refuses:
  // finish that drop instead of reporting the refusal for ever.
  if (std::optional<CollectionId> resumed = ZV_TRY(dropping_named(db, name))) {
    // The marking was already made by the earlier call, so begin_drop_collection is not repeated
    // and only the remaining steps run.
    ZV_TRY(engine::drop_collection_and_flush(db, *resumed));
    return 1;
  }
  std::optional<CollectionId> found = ZV_TRY(engine::resolve_collection(db, kDefaultSchema, name));
  if (!found) return 0;
  // Marking has to come before the steps: if one of them fails, the mark is what lets
  // dropping_named find the collection on the next call.
  ZV_TRY(engine::begin_drop_collection(db, *found, engine::DropMode::Cascade));
  ZV_TRY(engine::drop_collection_and_flush(db, *found));
  return 1;
}

DbResult<JsonValue> list_collections_body(Database& db) {
  // Nothing is sorted or filtered here; the byte order of the answer rests on list_collections.
  std::vector<std::string> names = ZV_TRY(engine::list_collections(db));
  engine::JsonArray out;
  out.reserve(names.size());
  for (std::string& name : names) out.emplace_back(name);
  return JsonValue(std::move(out));
}

DbResult<uint64_t> count_rows_body(Database& db, std::string_view collection) {
  CollectionId id = ZV_TRY(resolve_known_collection(db, collection));
  std::optional<uint64_t> counted = ZV_TRY(engine::live_row_count(db, id));
  // A maintained count of 0 is a present value and is answered as it is; only an absent count
  // leads to the scan.
  if (counted) return *counted;
  return ZV_TRY(count_rows_by_scan(db, id));
}

}  // namespace zorvial::dist
