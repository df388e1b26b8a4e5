/*
 * Turns the WHERE of an edge-table statement into one JSON object of column names and values. The
 * conditions are first flattened into a list of leaves, then each leaf is checked to be a plain
 * equality and its value read into the object. The first leaf that fails ends the call, and the
 * partly filled object is dropped with it.
 */
#include "lang/src/sql/plan/where/edge_where_object.h"

#include <utility>

#include "core/kernel/src/base/str.h"
#include "lang/src/base/qualified_name.h"
#include "lang/src/sql/bind/edge_value.h"

namespace zorvial::lang {

void collect_conjuncts(const BooleanFilter& tree, std::vector<const BooleanFilter*>& leaves) {
  // Nesting disappears here: `a = 1 AND (b = 2 AND c = 3)` appends three leaves in the order a, b,
  // c. An And with no members appends nothing.
  if (const auto* conjunction = tree.get_if<BooleanFilter::And>()) {
    for (const BooleanFilter& member : conjunction->members) collect_conjuncts(member, leaves);
    return;
  }
  leaves.push_back(&tree);
}

QlResult<engine::JsonValue> edge_where_object(CompileContext& context,
                                              engine::CollectionId collection,
                                              std::string_view table,
                                              const engine::EdgeTableBinding& ends,
                                              const std::vector<BooleanFilter>& where) {
  std::vector<const BooleanFilter*> leaves;
  for (const BooleanFilter& conjunct : where) collect_conjuncts(conjunct, leaves);

  engine::JsonObject filter;
  for (const BooleanFilter* leaf : leaves) {
    const auto* held = leaf->get_if<BooleanFilter::Leaf>();
    // Null stands for three refusals at once: a node that is no leaf (Or, Not), a leaf with a cast
    // on its column, and a leaf that is no comparison. The test below then needs only the
    // operator.
    const Predicate::Compare* compare = held != nullptr && held->predicate.column_casts.empty()
                                            ? held->predicate.get_if<Predicate::Compare>()
                                            : nullptr;
    if (compare == nullptr || compare->op != CompareOp::Eq)
      return std::unexpected(QlError::unsupported(kernel::str_cat(
          "a WHERE on edge table `", display_qualified_name(table),
          "` is `column = value` joined by AND, naming an end: the read is that end's edges "
          "(docs/core/EDGE_TABLES.md §5.1)")));
    engine::JsonValue value =
        ZV_TRY(read_edge_value(context, collection, ends, compare->column, compare->value));
    filter.insert_or_assign(compare->column, std::move(value));
  }
  return engine::JsonValue(std::move(filter));
}

}  // namespace zorvial::lang
