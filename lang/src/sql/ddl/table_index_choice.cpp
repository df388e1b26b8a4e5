/*
 * Chooses indexes from a column's kind, either unasked or for a key of the WITH clause. In
 * sugar_index the branch for the key sets the family word and fills the target only if the kind
 * fits. One shared refusal at the end handles every target left empty, while an unknown key
 * returns earlier with its own message.
 */
#include "lang/src/sql/ddl/table_index_choice.h"

#include "core/kernel/src/base/str.h"
#include "lang/src/syntax/print/names.h"

namespace zorvial::lang {

using kernel::str_cat;

namespace {

// Closes both refusals of sugar_index, so a key added to its branches belongs in this list too.
constexpr std::string_view kWithKeys =
    "The keys are index, hash, range, fulltext, bm25, spatial, vector, quantized (QL_CONTRACT "
    "§2)";

// Shared by the automatic index and the `hash` and `range` keys, so a kind added here changes all
// three at once.
bool btree_indexes_kind(engine::Kind kind) {
  return kind.code == engine::Kind::Text || kind.code == engine::Kind::Int ||
         kind.code == engine::Kind::Real || kind.code == engine::Kind::Bool;
}

// What the family of a WITH key indexes, as its refusal says it.
std::string_view family_domain(std::string_view family_word) {
  if (family_word == "btree") return "a BOOLEAN, INT, REAL or TEXT column";
  if (family_word == "gin") return "a declared TEXT column";
  if (family_word == "gist") return "a GEOMETRY(Point) or GEOMETRY(Polygon) column";
  // The fallback answers for "exact" and "quantized". A new family word needs its own line above,
  // or its refusal would speak of vector columns.
  return "a VECTOR(n) column";
}

}  // namespace

std::optional<IndexTarget> automatic_index(const std::string& column, engine::Kind kind) {
  if (btree_indexes_kind(kind)) return IndexTarget{IndexTarget::Scalar{column, false}};
  if (kind.code == engine::Kind::Geo) return IndexTarget{IndexTarget::Geometry{column}};
  if (kind.code == engine::Kind::Point) return IndexTarget{IndexTarget::Point{column}};
  return std::nullopt;
}

QlResult<SugarIndex> sugar_index(std::string_view key, const std::string& column,
                                 engine::Kind kind) {
  // Left empty when the key is known but the kind does not fit. `range` over a REAL column fills
  // it with a non-unique scalar index; over a VECTOR column it stays empty, and the refusal at the
  // end says that a `btree` indexes a BOOLEAN, INT, REAL or TEXT column.
  std::optional<IndexTarget> target;
  std::string_view family_word;
  std::string explanation;
  // Both keys produce an identical target and differ only in the explanation the user reads.
  if (key == "hash" || key == "range") {
    family_word = "btree";
    if (btree_indexes_kind(kind)) target = IndexTarget{IndexTarget::Scalar{column, false}};
    explanation = key == "hash"
                      ? str_cat("`hash` became a `btree` over `", column,
                                "` -- there is no separate hash family here, and a `btree` "
                                "answers equality")
                      : str_cat("`range` became a `btree` over `", column,
                                "` -- one scalar family answers equality and range alike");
  } else if (key == "bm25" || key == "fulltext") {
    family_word = "gin";
    if (kind.code == engine::Kind::Text) target = IndexTarget{IndexTarget::Text{column}};
    explanation = key == "bm25"
                      ? str_cat("`bm25` became a `gin` over `to_tsvector('simple', ", column,
                                ")` -- BM25 is how that one text index SCORES, not a "
                                "family of its own")
                      : str_cat("`fulltext` became a `gin` over `to_tsvector('simple', ", column,
                                ")` -- analyzer v1, one text index per declared TEXT "
                                "field");
  } else if (key == "vector") {
    family_word = "exact";
    if (kind.code == engine::Kind::Vector) target = IndexTarget{IndexTarget::ExactVector{column}};
    explanation = str_cat("`vector` became an `exact` vector index over `", column,
                          "` -- every vector is scored, so the answer is the true nearest set");
  } else if (key == "quantized") {
    family_word = "quantized";
    if (kind.code == engine::Kind::Vector)
      target = IndexTarget{IndexTarget::QuantizedVector{column}};
    explanation = str_cat("`quantized` became a `quantized` vector index over `", column,
                          "` -- a symmetric int8 companion with an f32 rerank, so the answer is "
                          "APPROXIMATE and says so");
  } else if (key == "spatial") {
    family_word = "gist";
    // Here the kind picks the target's type as well as deciding whether there is one, so the
    // explanation is set inside each case. For any other kind it stays empty, which does no harm
    // because the refusal below does not use it.
    if (kind.code == engine::Kind::Geo) {
      target = IndexTarget{IndexTarget::Geometry{column}};
      explanation = str_cat("`spatial` became a `gist` over `", column,
                            "` -- the GEOMETRY family, cell covers at three levels");
    } else if (kind.code == engine::Kind::Point) {
      target = IndexTarget{IndexTarget::Point{column}};
      explanation = str_cat("`spatial` became a `gist` over `", column,
                            "` -- the POINT family, Hilbert postings and the ring walk a nearest "
                            "order takes");
    }
  } else {
    return std::unexpected(QlError::unsupported(
        str_cat("WITH (", key, ": [", column, "]): `", key, "` is not an index key. ", kWithKeys)));
  }
  // Past this test the target is set, which the dereference in the return relies on.
  if (!target)
    return std::unexpected(QlError::unsupported(
        str_cat("WITH (", key, ": [", column, "]): `", key, "` is a `", family_word,
                "` index and a `", family_word, "` indexes ", family_domain(family_word), "; `",
                column, "` is declared ", kind_name(kind), ". ", kWithKeys)));
  return SugarIndex{std::move(*target), std::move(explanation)};
}

}  // namespace zorvial::lang
