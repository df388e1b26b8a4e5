/*
 * Compiles CREATE INDEX and the adding of a UNIQUE constraint into a WritePlan. Both paths resolve
 * the table, refuse edge tables, look up the column's kind and can end in the same CreateIndex
 * plan. CREATE INDEX also maps the parsed key to an IndexTarget and compares it with the
 * registered indexes, which decides between a new build, the resumption of a stopped one and a
 * notice that nothing was created. Notices pushed to the context on the way are not taken back
 * when a later step refuses.
 */
#include "lang/src/sql/ddl/create_index.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/base/qualified_name.h"
#include "lang/src/catalog/relation_names.h"
#include "lang/src/sql/bind/catalog_reads.h"
#include "lang/src/sql/plan/write/table_names.h"
#include "lang/src/syntax/print/ddl_text.h"
#include "lang/src/syntax/print/names.h"

namespace zorvial::lang {

namespace {

using Code = engine::Kind::Code;

// Whether the collection is an edge table (its descriptor carries an edge-table binding).
QlResult<bool> is_edge_table(CompileContext& context, engine::CollectionId collection) {
  engine::Result<std::optional<engine::EdgeTableBinding>> binding =
      engine::collection_descriptor(context.db(), collection);
  // A failed read is returned as an error rather than taken for "not an edge table", so both
  // compile functions stop here instead of planning an index on a guess.
  if (!binding) return std::unexpected(sql_error_from_engine(std::move(binding.error())));
  return binding->has_value();
}

QlError refusal(std::string message) { return QlError::unsupported(std::move(message)); }

// Folds only the bytes A to Z and leaves all others alone, so the result does not depend on the
// locale: `AbC` becomes `abc`. It serves the wording of a notice, not a lookup.
std::string ascii_lower(std::string_view word) {
  std::string lower(word);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// The index target of the statement's key over a column of `kind`, appending the key's notices;
// a kind the family does not index is refused.
QlResult<IndexTarget> index_target(CompileContext& context, const IndexKey& key, engine::Kind kind,
                                   bool unique) {
  // Turns a mismatched kind into a refusal. ZV_TRY around each call then leaves index_target
  // before that case pushes its notices, so a key refused for its kind adds none.
  auto require = [&](Code code, std::string message) -> QlResult<void> {
    if (kind.code != code) return std::unexpected(refusal(std::move(message)));
    return {};
  };
  // Dispatch goes by the variant's position, so the case numbers and the std::get indexes must
  // follow the order of the alternatives in IndexKey. Reordering them there requires the same
  // change here.
  switch (key.value.index()) {
    case 0:
      // The one form whose target carries `unique`. It sets no condition on the column's kind
      // here.
      return IndexTarget{IndexTarget::Scalar{std::get<0>(key.value).column, unique}};
    case 1: {
      const std::string& column = std::get<1>(key.value).column;
      ZV_TRY(require(Code::Text, kernel::str_cat("lower(", column,
                                                 "): the expression QL_CONTRACT §4.1 names folds "
                                                 "a TEXT column")));
      context.notices.push_back(
          kernel::str_cat("an expression index over lower(", column, ") stores the FOLDED value: `",
                          column, " = 'X'` still needs the plain index over `", column,
                          "`, and `lower(", column, ") = 'x'` needs this one"));
      return IndexTarget{IndexTarget::Lower{column}};
    }
    case 2: {
      const auto& [column, member] = std::get<2>(key.value);
      ZV_TRY(require(Code::Json, kernel::str_cat("(", column, "->>'", member,
                                                 "'): `->>` extracts from a JSONB column, and `",
                                                 column, "` is not one")));
      context.notices.push_back(kernel::str_cat(
          "an expression index over ", column, "->>'", member,
          "' stores the TEXT at that member: a member that is absent, JSON null, an object or an "
          "array stores the NULL key and no equality can name it (docs/lang/INDEX_CONTRACT.md)"));
      return IndexTarget{IndexTarget::JsonMember{column, member}};
    }
    case 3: {
      const std::string& column = std::get<3>(key.value).column;
      ZV_TRY(require(Code::Text, kernel::str_cat("gin(to_tsvector('simple', ", column,
                                                 ")): a text index spans one declared TEXT field "
                                                 "(QL_CONTRACT §5 deviation 1)")));
      return IndexTarget{IndexTarget::Text{column}};
    }
    case 4: {
      const std::string& column = std::get<4>(key.value).column;
      // One spelling leads to two targets, and the column's kind picks between them. That is why
      // this case does not use `require`, which tests for a single kind.
      if (kind.code == Code::Point) return IndexTarget{IndexTarget::Point{column}};
      if (kind.code == Code::Geo) return IndexTarget{IndexTarget::Geometry{column}};
      return std::unexpected(
          refusal(kernel::str_cat("gist(", column, "): `", column, "` is ", kind_name(kind),
                                  "; the spatial families index a Point or a "
                                  "Geo column")));
    }
    case 5: {
      const std::string& column = std::get<5>(key.value).column;
      ZV_TRY(require(Code::Vector, kernel::str_cat("exact(", column,
                                                   "): the exact family indexes a VECTOR column")));
      return IndexTarget{IndexTarget::ExactVector{column}};
    }
    case 6: {
      const auto& [column, alias] = std::get<6>(key.value);
      ZV_TRY(require(Code::Vector, kernel::str_cat("quantized(", column,
                                                   "): the quantized family indexes a VECTOR "
                                                   "column")));
      // The notice explains a substituted word, so a key written without an alias gets none.
      if (alias)
        context.notices.push_back(kernel::str_cat(
            "USING ", ascii_lower(*alias),
            " is an alias of `quantized` and builds no new family (QL_CONTRACT §5 deviation 6): "
            "a symmetric int8 companion index with an f32 rerank, not a graph"));
      return IndexTarget{IndexTarget::QuantizedVector{column}};
    }
    // Expects position 7. For any other position that lands here, std::get<7> throws
    // std::bad_variant_access rather than choosing a wrong family.
    default: {
      const auto& [column, alias] = std::get<7>(key.value);
      ZV_TRY(require(Code::Vector, kernel::str_cat("vamana(", column,
                                                   "): the vamana family indexes a VECTOR "
                                                   "column")));
      if (alias)
        context.notices.push_back(kernel::str_cat(
            "USING ", *alias,
            " builds the `vamana` family: the Vamana/DiskANN graph over quantized codes, with an "
            "f32 rerank"));
      // Pushed with or without an alias: an aliased key yields two notices, a plain one yields
      // this one only.
      context.notices.push_back(
          "a vamana index is maintained live on every write and is NOT READY until its build "
          "finishes; while it is building a vector order over this column is refused rather than "
          "answered from a partial graph (INDEX_CONTRACT)");
      return IndexTarget{IndexTarget::Vamana{column}};
    }
  }
}

// The column of any key form.
const std::string& key_column(const IndexKey& key) {
  // Compiles only while every key form has a `column` member. The explicit return type keeps the
  // result a reference into `key` instead of a copy, so it must not outlive the statement that
  // owns the key.
  return std::visit([](const auto& form) -> const std::string& { return form.column; }, key.value);
}

}  // namespace

// Two definitions are equivalent when family and field agree and, within the scalar family, the
// expression too; a plain scalar target must also agree on uniqueness. A request for a unique
// index on `a` is therefore not satisfied by a non-unique one on `a`. The first match in
// registration order wins, and nullptr means none. The result points into `registered`, so it is
// valid only while that vector lives unchanged.
const engine::IndexDescriptor* find_equivalent_index(
    const std::vector<engine::IndexDescriptor>& registered, const IndexTarget& target) {
  const engine::IndexFamily family = target.family();
  for (const engine::IndexDescriptor& descriptor : registered) {
    // An index on its way out cannot stand in for the requested one, so the same definition can be
    // planned again while the old index is being dropped.
    if (descriptor.state == engine::IndexState::Dropping) continue;
    if (descriptor.family != family || descriptor.field != target.column()) continue;
    // One field may carry several scalar indexes that differ only in their expression; without
    // this test, one of them would be reported as already covering another.
    if (family == engine::IndexFamily::Scalar && descriptor.expression != target.expression())
      continue;
    // Uniqueness is compared for the plain scalar form alone; expression targets match whatever
    // the descriptor's flag says.
    if (std::holds_alternative<IndexTarget::Scalar>(target.value) &&
        descriptor.unique != target.unique())
      continue;
    return &descriptor;
  }
  return nullptr;
}

// Gives one of three answers: a CreateIndex without an id for a new index, a CreateIndex with the
// id of a stopped build, or a Notice. The order of steps matters, because the kind is needed to
// build the target, the target to derive a default name, and both target and name to judge the
// registered indexes.
QlResult<WritePlan> compile_create_index(CompileContext& context, CreateIndexStatement statement) {
  const engine::CollectionId collection = ZV_TRY(require_collection(context.db(), statement.table));
  const std::string table = display_qualified_name(statement.table);
  if (ZV_TRY(is_edge_table(context, collection)))
    return std::unexpected(refusal(kernel::str_cat(
        "CREATE INDEX on `", table, "`: `", table,
        "` is an edge table, and there is no index over edge properties yet; its edges are read "
        "from an end (docs/core/EDGE_TABLES.md §5.1)")));
  const engine::Kind kind = ZV_TRY(column_kind(context, collection, key_column(statement.key)));
  IndexTarget target = ZV_TRY(index_target(context, statement.key, kind, statement.unique));

  // The name must be settled before the loop below compares it with registered names. The notice
  // about a derived name is pushed at once, so it stays even when an equivalent index turns up and
  // the name goes unused.
  std::string name;
  if (statement.name) {
    name = std::move(*statement.name);
  } else {
    name = kernel::str_cat(flatten_qualified_name(statement.table), "_", target.name_part(), "_",
                           target.family_word());
    context.notices.push_back(kernel::str_cat(
        "CREATE INDEX ON ", table, ": no name was given, so the index is named `", name,
        "` (<table>_<column>_<family>, the rule the automatic indexes follow)"));
  }

  const std::vector<engine::IndexDescriptor>* registered = ZV_TRY(indexes_of(context, collection));
  const engine::IndexDescriptor* existing = find_equivalent_index(*registered, target);
  // A build a crash stopped: the same definition finishes it; another one under its name is
  // refused, naming the unfinished build.
  for (const engine::IndexDescriptor& descriptor : *registered) {
    if (descriptor.name != name || descriptor.state != engine::IndexState::Building) continue;
    // Compares addresses: `existing` points into *registered and the loop walks the same vector by
    // reference, so equal addresses mean the same descriptor. Iterating over copies would make the
    // matching index look like a different definition and refuse its own resumption.
    if (&descriptor != existing)
      return std::unexpected(QlError::engine(kernel::str_cat(
          "CREATE INDEX ", name, " ON ", table, ": the index `", name,
          "` is still building (after ", descriptor.build_cursor,
          "), a build that stopped before it finished, and its definition is another: `",
          index_definition_text(statement.table, descriptor),
          "`. Run that statement to finish its build, or DROP INDEX ", name, " first")));
  }
  // The plan takes the stored name and id, not the requested name, so the build continues under
  // the name the catalog has. If `ix_a` is still building and the statement asks for `ix_b` with
  // the same definition, `ix_a` is resumed and the plan's notice says that `ix_b` does not exist.
  if (existing != nullptr && existing->state == engine::IndexState::Building) {
    WritePlan::CreateIndex resume{existing->name, std::move(target), collection, existing->id,
                                  std::nullopt};
    // Carried in the plan rather than pushed to context.notices, because the text reports a
    // finished build and compilation has not run one.
    if (existing->name != name)
      resume.resumed_notice = kernel::str_cat(
          "CREATE INDEX ", name, " ON ", table, ": `", existing->name, "` already indexes `",
          existing->field,
          "` in the same family and its build had stopped before it finished, so this statement "
          "finished that build; nothing else was created and `",
          name, "` is not a name this database holds");
    return WritePlan{std::move(resume)};
  }
  // Building was handled above and Dropping never leaves find_equivalent_index, so an index in any
  // other state answers the request here without an error.
  if (existing != nullptr)
    return WritePlan{WritePlan::Notice{kernel::str_cat(
        "CREATE INDEX ", name, " ON ", table, ": `", existing->name, "` already indexes `",
        existing->field, "` in the same family, so nothing was created and `", name,
        "` is not a name this database holds. Every eligible column is indexed when the table is "
        "created (docs/lang/INDEX_CONTRACT.md); `SHOW INDEXES ON ",
        table, "` says what is there")}};
  // The first empty optional is the id of a build to resume, the second the resumption notice;
  // both are empty for a new index.
  return WritePlan{WritePlan::CreateIndex{std::move(name), std::move(target), collection,
                                          std::nullopt, std::nullopt}};
}

// Plans a unique scalar index over one column. Unlike compile_create_index it does not compare
// with the registered indexes and pushes no notices, so its plan never carries an id to resume.
QlResult<WritePlan> compile_add_unique(CompileContext& context, AddUniqueStatement statement) {
  const engine::CollectionId collection = ZV_TRY(require_collection(context.db(), statement.table));
  if (ZV_TRY(is_edge_table(context, collection)))
    return std::unexpected(refusal(kernel::str_cat(
        "UNIQUE on edge table `", display_qualified_name(statement.table),
        "`: an edge table's uniqueness is its PRIMARY KEY (docs/core/EDGE_TABLES.md §3)")));
  // An empty list is refused along with a longer one, so front() below has an element to return.
  if (statement.columns.size() != 1) {
    std::string columns;
    for (const std::string& column : statement.columns)
      columns += kernel::str_cat(columns.empty() ? "" : ", ", column);
    return std::unexpected(refusal(kernel::str_cat(
        "UNIQUE (", columns,
        "): a unique constraint here covers one column, the column a unique index is over")));
  }
  // A reference into the statement, so that the string can be moved into the target at the end.
  // Every other use has to come before that move.
  std::string& column = statement.columns.front();
  const engine::Kind kind = ZV_TRY(column_kind(context, collection, column));
  // Text, Int, Real and Bool pass; a Json or Vector column, for example, is refused with its kind
  // named.
  if (kind.code != Code::Text && kind.code != Code::Int && kind.code != Code::Real &&
      kind.code != Code::Bool)
    return std::unexpected(
        refusal(kernel::str_cat("UNIQUE on `", column, "`: a unique index is a scalar btree, and `",
                                column, "` is ", kind_name(kind))));
  // Computed in its own statement because the default name reads `column`, which the next
  // statement moves away.
  std::string name = statement.constraint ? std::move(*statement.constraint)
                                          : unique_key_index_name(statement.table, column);
  return WritePlan{WritePlan::CreateIndex{std::move(name),
                                          IndexTarget{IndexTarget::Scalar{std::move(column), true}},
                                          collection, std::nullopt, std::nullopt}};
}

}  // namespace zorvial::lang
