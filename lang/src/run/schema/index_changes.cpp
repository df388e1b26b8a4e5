#include "lang/src/run/schema/index_changes.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/catalog/collections/restore.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/index/text/text_maintenance.h"
#include "core/engine/src/writes/index_build.h"
#include "lang/src/run/schema/schema_steps.h"

namespace zorvial::lang {

namespace {

constexpr size_t kMaxIndexNameBytes = 128;
// Rows per build unit: a Vamana graph inserts each row into a graph walk, so it builds in
// smaller units.
constexpr uint64_t kVamanaBuildRows = 32;
constexpr uint64_t kBuildRows = 256;

// What a field-based definition registers, and the kind its field must have.
struct FamilyRule {
  uint64_t admission_bits;
  bool per_index_tree;
  const char* wrong_kind;  // the refusal of a field of another kind
};

FamilyRule family_rule(engine::IndexFamily family) {
  using engine::IndexFamily;
  switch (family) {
    case IndexFamily::Scalar:
      return {0, true, "scalar index requires bool/int/real/text"};
    case IndexFamily::Text:
      return {0x10, false, "text index requires a Text field"};
    case IndexFamily::SpatialPoint:
      return {0x8, true, "spatial point index requires a Point field"};
    case IndexFamily::SpatialGeometry:
      return {0x100, false, "spatial geometry index requires a Geo field"};
    case IndexFamily::ExactVector:
      return {0x4, false, "exact vector index requires a vector field"};
    case IndexFamily::QuantizedVector:
      return {0x20, false, "quantized vector index requires a vector field"};
    case IndexFamily::VamanaGraph:
      return {0x8000, false, "vamana graph index requires a vector field"};
  }
  return {0, false, "unknown index family"};
}

bool family_takes(engine::IndexFamily family, engine::Kind kind) {
  using engine::IndexFamily;
  using engine::Kind;
  switch (family) {
    case IndexFamily::Scalar:
      return kind.code == Kind::Bool || kind.code == Kind::Int || kind.code == Kind::Real ||
             kind.code == Kind::Text;
    case IndexFamily::Text:
      return kind.code == Kind::Text;
    case IndexFamily::SpatialPoint:
      return kind.code == Kind::Point;
    case IndexFamily::SpatialGeometry:
      return kind.code == Kind::Geo;
    case IndexFamily::ExactVector:
    case IndexFamily::QuantizedVector:
    case IndexFamily::VamanaGraph:
      return kind.code == Kind::Vector;
  }
  return false;
}

bool index_name_length_ok(std::string_view text) {
  return !text.empty() && text.size() <= kMaxIndexNameBytes;
}

// The registration of a field-based definition, after its checks.
QlResult<engine::IndexId> register_field_index(engine::Database& db,
                                               engine::CollectionId collection,
                                               std::string_view name, const IndexTarget& target) {
  const std::string& column = target.column();
  if (!index_name_length_ok(name) || !index_name_length_ok(column))
    return std::unexpected(schema_refusal("index name and field require 1..128 UTF-8 bytes"));
  const engine::CollectionLayout layout =
      ZV_TRY(engine_step(engine::collection_layout(db, collection)));
  const auto field = std::find_if(layout.fields.begin(), layout.fields.end(),
                                  [&](const engine::LayoutField& f) { return f.name == column; });
  if (field == layout.fields.end())
    return std::unexpected(schema_refusal("index field must be declared"));
  const engine::IndexFamily family = target.family();
  const FamilyRule rule = family_rule(family);
  if (!family_takes(family, field->kind)) return std::unexpected(schema_refusal(rule.wrong_kind));

  engine::IndexRequest request;
  request.collection = collection;
  request.name = std::string(name);
  request.field = column;
  request.kind = field->kind;
  request.unique = target.unique();
  request.family = family;
  request.admission_bits = rule.admission_bits;
  request.per_index_tree = rule.per_index_tree;
  return engine_step(engine::create_index(db, request));
}

// After a build refused by a constraint: the build's uncommitted work is discarded and the
// half-built index removed, so the statement leaves no index behind.
QlResult<void> remove_refused_build(engine::Database& db, engine::IndexId index) {
  ZV_TRY(engine_step(engine::restore_catalog_after_rollback(db)));
  return drop_index_whole(db, index);
}

// Builds the registered index `index` over the rows, from where its committed batches left it,
// and commits; a constraint refusal removes it (remove_refused_build).
QlResult<void> build_registered_index(engine::Database& db, engine::IndexId index,
                                      engine::IndexFamily family) {
  const uint64_t rows = family == engine::IndexFamily::VamanaGraph ? kVamanaBuildRows : kBuildRows;
  engine::Result<uint64_t> built = engine::build_index_step(db, index, rows);
  if (!built) {
    if (built.error().kind() != engine::Error::Kind::Constraint)
      return std::unexpected(sql_error_from_engine(std::move(built.error())));
    ZV_TRY(remove_refused_build(db, index));
    return std::unexpected(sql_error_from_engine(std::move(built.error())));
  }
  return commit_open_transaction(db);
}

}  // namespace

QlResult<void> create_index_from_definition(engine::Database& db, engine::CollectionId collection,
                                            std::string_view name, const IndexTarget& target) {
  ZV_TRY(engine_step(engine::check_writer_state(db)));
  const std::optional<engine::IndexExpression> expression = target.expression();
  const engine::IndexId index = expression
                                    ? ZV_TRY(engine_step(engine::create_expression_index(
                                          db, collection, name, target.column(), *expression)))
                                    : ZV_TRY(register_field_index(db, collection, name, target));

  if (target.family() == engine::IndexFamily::Text) {
    QlResult<void> corpus = engine_step(engine::check_writer_state(db));
    if (corpus) corpus = engine_step(engine::write_empty_text_corpus(db, index));
    // The registration is in the open transaction: a corpus that could not follow it must not
    // be committed without it.
    if (!corpus) return std::unexpected(fail_after_writes(db, true, std::move(corpus.error())));
  }
  ZV_TRY(commit_open_transaction(db));
  return build_registered_index(db, index, target.family());
}

QlResult<StatementOutcome> run_create_index(const WritePlan::CreateIndex& plan,
                                            ExecContext& context) {
  engine::Database& db = context.db;
  ZV_TRY(commit_open_transaction(db));
  if (!plan.resume) {
    ZV_TRY(create_index_from_definition(db, plan.collection, plan.name, plan.target));
    return StatementOutcome::written(0);
  }
  ZV_TRY(engine_step(engine::check_writer_state(db)));
  if (ZV_TRY(engine_step(engine::build_resumes(db, *plan.resume)))) {
    ZV_TRY(build_registered_index(db, *plan.resume, plan.target.family()));
  } else {
    // What the stopped build left cannot be built on: the index is dropped and built afresh
    // under its name.
    ZV_TRY(drop_index_whole(db, *plan.resume));
    ZV_TRY(create_index_from_definition(db, plan.collection, plan.name, plan.target));
  }
  if (plan.resumed_notice) return notice_outcome(context.notices, *plan.resumed_notice);
  return StatementOutcome::written(0);
}

QlResult<StatementOutcome> run_drop_index(const WritePlan::DropIndex& plan, ExecContext& context) {
  ZV_TRY(commit_open_transaction(context.db));
  ZV_TRY(drop_index_whole(context.db, plan.index));
  return StatementOutcome::written(0);
}

}  // namespace zorvial::lang
