/*
 * Builds, copies, compares, names and prints static types. The factories for payload kinds start
 * from a bare kind and fill in the one field that kind uses; the other fields stay empty, and
 * equality relies on that when it compares them without looking at the kind. A List owns its
 * element through a pointer, so copying, equality and the debug form recurse down the chain of
 * element types, while the SQL name looks just one level down.
 */
#include "core/engine/src/query/gql/value/gql_type.h"

#include <utility>

#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

// The other payload kinds may come through here: GqlType(Kind::Node) equals node({}). A List may
// not, because its element_ would stay null and operator== would have nothing to follow.
GqlType::GqlType(Kind kind) : kind_(kind) {
  ZV_ASSERT(kind != Kind::List, "a List type is made with GqlType::list and its element");
}

GqlType GqlType::vector(std::optional<uint32_t> dimension) {
  GqlType type(Kind::Vector);
  type.dimension_ = dimension;
  return type;
}

GqlType GqlType::node(std::vector<CollectionId> labels) {
  GqlType type(Kind::Node);
  type.labels_ = std::move(labels);
  return type;
}

GqlType GqlType::edge(std::vector<EdgeTypeId> edge_types) {
  GqlType type(Kind::Edge);
  type.edge_types_ = std::move(edge_types);
  return type;
}

GqlType GqlType::list(GqlType element) {
  // Starts from the default Unknown type because the constructor that takes a kind refuses List.
  GqlType type;
  type.kind_ = Kind::List;
  type.element_ = std::make_unique<GqlType>(std::move(element));
  return type;
}

// Written out because a unique_ptr cannot be copied. The element is cloned through this same
// constructor, so copying List(List(Int)) allocates two new types and shares neither.
GqlType::GqlType(const GqlType& other)
    : kind_(other.kind_),
      dimension_(other.dimension_),
      labels_(other.labels_),
      edge_types_(other.edge_types_),
      element_(other.element_ ? std::make_unique<GqlType>(*other.element_) : nullptr) {}

GqlType& GqlType::operator=(const GqlType& other) {
  // The right-hand side is a temporary, so this picks the move assignment and does not call
  // itself. Copying first also lets a type be assigned from its own element, which is cloned
  // before the old one is freed.
  if (this != &other) *this = GqlType(other);
  return *this;
}

const GqlType& GqlType::element() const {
  ZV_ASSERT(kind_ == Kind::List && element_ != nullptr, "element() of a type that is no List");
  return *element_;
}

std::string GqlType::sql_name() const {
  switch (kind_) {
    case Kind::Unknown:
    case Kind::Text:
    case Kind::Node:
    case Kind::Edge:
    case Kind::Path:
      return "TEXT";
    case Kind::Bool:
      return "BOOLEAN";
    case Kind::Int:
      return "BIGINT";
    case Kind::Float:
      return "DOUBLE PRECISION";
    case Kind::Json:
      return "JSONB";
    case Kind::Vector:
      return "VECTOR";
    case Kind::Geo:
      return "GEOMETRY";
    case Kind::Bytes:
      return "BYTEA";
    case Kind::Timestamp:
      return "TIMESTAMPTZ";
    case Kind::Date:
      return "DATE";
    case Kind::List:
      break;
  }
  // An array of a scalar SQL type keeps its name; any other element travels as JSON.
  switch (element().kind_) {
    case Kind::Unknown:
    case Kind::Text:
      return "TEXT[]";
    case Kind::Bool:
      return "BOOLEAN[]";
    case Kind::Int:
      return "BIGINT[]";
    case Kind::Float:
      return "DOUBLE PRECISION[]";
    case Kind::Timestamp:
      return "TIMESTAMPTZ[]";
    case Kind::Date:
      return "DATE[]";
    // A list of Node lands here although a lone Node is TEXT, and so does a list of Int lists:
    // array names do not stack.
    default:
      return "JSONB[]";
  }
}

namespace {

const char* gql_type_variant_name(GqlType::Kind kind) {
  switch (kind) {
    case GqlType::Kind::Unknown:
      return "Unknown";
    case GqlType::Kind::Bool:
      return "Bool";
    case GqlType::Kind::Int:
      return "Int";
    case GqlType::Kind::Float:
      return "Float";
    case GqlType::Kind::Text:
      return "Text";
    case GqlType::Kind::Json:
      return "Json";
    case GqlType::Kind::Vector:
      return "Vector";
    case GqlType::Kind::Geo:
      return "Geo";
    case GqlType::Kind::Bytes:
      return "Bytes";
    case GqlType::Kind::Timestamp:
      return "Timestamp";
    case GqlType::Kind::Date:
      return "Date";
    case GqlType::Kind::Node:
      return "Node";
    case GqlType::Kind::Edge:
      return "Edge";
    case GqlType::Kind::Path:
      return "Path";
    case GqlType::Kind::List:
      return "List";
  }
  return "Unknown";
}

}  // namespace

void GqlType::debug(DebugFmt& f) const {
  const char* name = gql_type_variant_name(kind_);
  switch (kind_) {
    case Kind::Vector:
      f.tuple(name, [&](DebugFmt& g) {
        g.optional(dimension_,
                   [](DebugFmt& h, uint32_t dimension) { h.number(uint64_t{dimension}); });
      });
      return;
    case Kind::Node:
      f.tuple(name, [&](DebugFmt& g) {
        g.list(labels_, [](DebugFmt& h, const CollectionId& label) { label.debug(h); });
      });
      return;
    case Kind::Edge:
      f.tuple(name, [&](DebugFmt& g) {
        g.list(edge_types_, [](DebugFmt& h, const EdgeTypeId& type) { type.debug(h); });
      });
      return;
    case Kind::List:
      f.tuple(name, [&](DebugFmt& g) { element().debug(g); });
      return;
    default:
      f.text(name);
      return;
  }
}

bool operator==(const GqlType& a, const GqlType& b) {
  if (a.kind_ != b.kind_ || a.dimension_ != b.dimension_ || a.labels_ != b.labels_ ||
      a.edge_types_ != b.edge_types_) {
    return false;
  }
  // Past this line both sides are Lists; other kinds hold a null element_. List(List(Int)) and
  // List(Int) part one level down, where List meets Int.
  if (a.kind_ != GqlType::Kind::List) return true;
  return *a.element_ == *b.element_;
}

}  // namespace zorvial::engine
