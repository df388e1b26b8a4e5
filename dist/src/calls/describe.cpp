/*
 * Gathers what the catalog holds about one collection into plain view structs, then turns those
 * views into a single JSON object. Control runs from name to collection id, then through the
 * layout, the catalog entry, the indexes and the row count, and each step can end the call early
 * with its own error. JSON is built only after the last of these reads has succeeded, so a failure
 * leaves no half-made answer. The word functions supply the fixed strings that stand for enum
 * values in that answer.
 */
#include "dist/src/calls/describe.h"

#include <utility>

#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/catalog/collections/names.h"
#include "core/engine/src/catalog/collections/row_count.h"

namespace zorvial::dist {

using engine::IndexFamily;
using engine::JsonObject;
using engine::JsonValue;
using engine::Kind;

std::string_view kind_word(Kind::Code code) {
  switch (code) {
    case Kind::Text:
      return "text";
    case Kind::Int:
      return "int";
    case Kind::Real:
      return "real";
    case Kind::Bool:
      return "bool";
    case Kind::Json:
      return "json";
    case Kind::Geo:
      return "geo";
    case Kind::Point:
      return "point";
    case Kind::Vector:
      return "vector";
  }
  // Reached only by a value outside the listed enumerators. The switch has no default label, so a
  // compiler that checks enum switches can report a new kind that has no word.
  return "text";
}

std::string_view index_family_word(IndexFamily family) {
  switch (family) {
    case IndexFamily::Scalar:
      return "scalar";
    case IndexFamily::ExactVector:
      return "exact_vector";
    case IndexFamily::SpatialPoint:
      return "spatial_point";
    case IndexFamily::Text:
      return "text";
    case IndexFamily::QuantizedVector:
      return "quantized_vector";
    case IndexFamily::SpatialGeometry:
      return "spatial_geometry";
    case IndexFamily::VamanaGraph:
      return "vamana_graph";
  }
  // Catches a value that matches no listed family, which then reads as "scalar".
  return "scalar";
}

std::vector<IndexView> index_views(const std::vector<engine::IndexDescriptor>& descriptors) {
  std::vector<IndexView> views;
  views.reserve(descriptors.size());
  for (const engine::IndexDescriptor& d : descriptors) {
    // Readiness is narrowed to a bool here: Ready gives true, and every other index state gives
    // false.
    views.push_back(
        IndexView{d.name, d.field, d.unique, d.state == engine::IndexState::Ready, d.family});
  }
  return views;
}

namespace {

JsonValue field_object(const FieldView& field) {
  JsonObject out;
  // The key is written even without a declared type, as null, while "dimension" is left out
  // entirely for kinds other than Vector.
  out.insert_or_assign("declared", field.declared ? JsonValue(*field.declared) : JsonValue());
  if (field.kind.code == Kind::Vector)
    out.insert_or_assign("dimension", JsonValue(field.kind.dimension));
  out.insert_or_assign("kind", JsonValue(kind_word(field.kind.code)));
  out.insert_or_assign("name", JsonValue(field.name));
  out.insert_or_assign("primary_key", JsonValue(field.primary_key));
  return JsonValue(std::move(out));
}

JsonValue index_object(const IndexView& index) {
  JsonObject out;
  out.insert_or_assign("family", JsonValue(index_family_word(index.family)));
  out.insert_or_assign("field", JsonValue(index.field));
  out.insert_or_assign("name", JsonValue(index.name));
  out.insert_or_assign("ready", JsonValue(index.ready));
  out.insert_or_assign("unique", JsonValue(index.unique));
  return JsonValue(std::move(out));
}

}  // namespace

DbResult<std::optional<JsonValue>> describe_collection(engine::Database& db,
                                                       std::string_view collection) {
  std::optional<engine::CollectionId> id =
      ZV_TRY(engine::resolve_collection(db, "public", collection));
  // An unknown name is a successful empty answer, not an error, so callers must test the optional
  // as well as the result.
  if (!id) return std::optional<JsonValue>();

  engine::CollectionLayout layout = ZV_TRY(engine::collection_layout(db, *id));
  std::vector<FieldView> fields;
  fields.reserve(layout.fields.size() + 1);
  fields.push_back(FieldView{Kind{Kind::Text, 0}, "_key", "TEXT", true});
  for (engine::LayoutField& field : layout.fields) {
    std::optional<std::string> declared;
    // The first entry with a matching name wins. A field with no entry keeps an empty optional and
    // is shown as null.
    for (const engine::DeclaredType& entry : layout.declared_types) {
      if (entry.field == field.name) {
        declared = entry.type;
        break;
      }
    }
    // The name is moved out of the layout, so this must come after the loop above has compared it.
    fields.push_back(FieldView{field.kind, std::move(field.name), std::move(declared), false});
  }
  // The returned entry is not used; only a failure matters here, and it ends the call.
  ZV_TRY(engine::catalog_entry(db, *id));
  std::vector<IndexView> indexes = index_views(ZV_TRY(engine::collection_indexes(db, *id)));
  std::optional<uint64_t> rows = ZV_TRY(engine::live_row_count(db, *id));

  engine::JsonArray field_list;
  field_list.reserve(fields.size());
  for (const FieldView& field : fields) field_list.push_back(field_object(field));
  engine::JsonArray index_list;
  index_list.reserve(indexes.size());
  for (const IndexView& index : indexes) index_list.push_back(index_object(index));
  JsonObject answer;
  answer.insert_or_assign("fields", JsonValue(std::move(field_list)));
  answer.insert_or_assign("indexes", JsonValue(std::move(index_list)));
  answer.insert_or_assign("name", JsonValue(collection));
  // An absent count becomes null, which stays distinct from 0 for a collection counted as empty.
  answer.insert_or_assign("rows", rows ? JsonValue(*rows) : JsonValue());
  answer.insert_or_assign("timestamps", JsonValue(layout.timestamps));
  return std::optional<JsonValue>(JsonValue(std::move(answer)));
}

}  // namespace zorvial::dist
