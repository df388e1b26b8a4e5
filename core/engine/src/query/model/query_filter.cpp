/*
 * Answers questions about prepared filters: how readily a scalar predicate drives a walk, whether
 * a node predicate needs a membership set, and how large a boolean tree is and whether postings
 * back it. The tree questions recurse through the owned children.
 */
#include "core/engine/src/query/model/query_filter.h"

#include <algorithm>

namespace zorvial::engine {

uint8_t driving_preference(const ScalarKeyPredicate& predicate) {
  switch (predicate.kind) {
    case ScalarKeyPredicate::Kind::Empty:
    case ScalarKeyPredicate::Kind::Eq:
      return 0;
    case ScalarKeyPredicate::Kind::Range:
      return 1;
    case ScalarKeyPredicate::Kind::IsNull:
    case ScalarKeyPredicate::Kind::IsMissing:
      return 2;
  }
  return 2;
}

NodePredicate NodePredicate::of(std::variant<Scalar, Point> data) {
  NodePredicate predicate{std::move(data)};
  if (predicate.set_backed()) predicate.state = MembershipState::unbuilt();
  return predicate;
}

bool NodePredicate::set_backed() const {
  const auto* scalar = std::get_if<Scalar>(&data);
  // A point filter gives nullptr here and so counts as set-backed; NodePredicate::of relies on
  // this to mark its state Unbuilt.
  return scalar == nullptr || scalar->predicate.kind != ScalarKeyPredicate::Kind::Eq;
}

const IndexDescriptor& NodePredicate::index() const {
  // The explicit return type matters: a deduced one would copy the descriptor and leave the caller
  // a dangling reference.
  return std::visit([](const auto& predicate) -> const IndexDescriptor& { return predicate.index; },
                    data);
}

uint64_t BooleanSet::leaf_count() const {
  const BooleanSet* below = this;
  while (const auto* complement = std::get_if<Complement>(&below->node))
    below = complement->child.get();
  auto sum = [](const std::vector<BooleanSet>& children) {
    uint64_t total = 0;
    for (const BooleanSet& child : children) total += child.leaf_count();
    return total;
  };
  // A union of a Text, a Complement of Ids and an Intersection of two Scalars counts 1 + 1 + 2 =
  // 4; a node without children counts 0.
  if (const auto* union_node = std::get_if<Union>(&below->node)) return sum(union_node->children);
  if (const auto* intersection = std::get_if<Intersection>(&below->node))
    return sum(intersection->children);
  return 1;
}

bool BooleanSet::is_posting_backed() const {
  auto backed = [](const BooleanSet& child) { return child.is_posting_backed(); };
  switch (kind()) {
    case Kind::Ids:
      return false;
    case Kind::Union: {
      const auto& children = std::get<Union>(node).children;
      // A union draws rows from all its children, so one unbacked child spoils it, while an
      // intersection needs just one backed child. Without children, a union is therefore backed
      // and an intersection is not.
      return std::all_of(children.begin(), children.end(), backed);
    }
    case Kind::Intersection: {
      const auto& children = std::get<Intersection>(node).children;
      return std::any_of(children.begin(), children.end(), backed);
    }
    default:
      return true;
  }
}

}  // namespace zorvial::engine
