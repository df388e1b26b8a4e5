// The path, list and element functions. Paths and lists are walked in memory; LABELS and
// PROPERTY_NAMES read the store, and their engine errors are carried unchanged so that a budget
// cap or a cancel stays what it is.
#include "lang/src/functions/gql/graph_functions.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/index/graph/graph_dictionary.h"
#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"

namespace zorvial::lang {

using engine::GqlType;
using engine::GqlValue;

namespace {

constexpr uint8_t kGraphFnCount = 13;
// Indexed by function code. The switches in this file use the bare numbers, so a changed order
// here would put the wrong name in messages.
constexpr const char* kGraphFnNames[kGraphFnCount] = {
    "PATH_LENGTH", "PATH_FIRST",     "PATH_LAST",   "NODES",          "EDGES",
    "IS_ACYCLIC",  "IS_TRAIL",       "ELEMENT_ID",  "SOURCE_NODE_ID", "DESTINATION_NODE_ID",
    "LABELS",      "PROPERTY_NAMES", "ARRAY_LENGTH"};

enum class GraphArgument : uint8_t { Path, List, Edge, Element };

// Codes 0 to 6 take a path, 8 and 9 an edge, 12 a list; the remaining 7, 10 and 11 take a node or
// an edge. A code above 12 would also come out as Element, so the caller checks the range first.
GraphArgument graph_fn_argument(uint8_t function) {
  if (function <= 6) return GraphArgument::Path;
  if (function == 8 || function == 9) return GraphArgument::Edge;
  if (function == 12) return GraphArgument::List;
  return GraphArgument::Element;
}

// Passing this test is what lets eval_path_function call as_path, as_list or as_edge without
// looking at the kind again.
bool graph_argument_fits(GraphArgument expected, const GqlValue& value) {
  switch (expected) {
    case GraphArgument::Path:
      return value.kind() == GqlValue::Kind::Path;
    case GraphArgument::List:
      return value.kind() == GqlValue::Kind::List;
    case GraphArgument::Edge:
      return value.kind() == GqlValue::Kind::Edge;
    case GraphArgument::Element:
      return value.kind() == GqlValue::Kind::Node || value.kind() == GqlValue::Kind::Edge;
  }
  // Reached only by a value outside the enum, as each case returns.
  return false;
}

const char* graph_argument_words(GraphArgument expected) {
  switch (expected) {
    case GraphArgument::Path:
      return "a path";
    case GraphArgument::List:
      return "a list";
    case GraphArgument::Edge:
      return "an edge";
    case GraphArgument::Element:
      return "a node or an edge";
  }
  return "";
}

// Collection 7 with sequence 42 gives "n1:7.42".
std::string node_element_id(engine::EntityId id) {
  return kernel::str_cat("n1:", id.collection.value, ".", id.sequence);
}

// Writes the whole key and then the id, so edges that share a key still get different texts.
// Source 7.1, context 2, edge type 3, destination 7.9 and id 4 give "e1:7.1:2:3:7.9:4".
std::string edge_element_id(const engine::EdgeRef& edge) {
  const engine::EdgeKey& key = edge.key;
  return kernel::str_cat("e1:", key.source.collection.value, ".", key.source.sequence, ":",
                         key.context.value, ":", key.edge_type.value, ":",
                         key.destination.collection.value, ".", key.destination.sequence, ":",
                         edge.id);
}

struct EntityIdHash {
  size_t operator()(const engine::EntityId& id) const {
    // The multiplication binds tighter than the xor, so the sequence is spread over the high bits
    // before the collection is mixed in. Ids that collide are still told apart by ==, at the cost
    // of time only.
    return std::hash<uint64_t>()(id.sequence * 0x9E3779B97F4A7C15ULL ^ id.collection.value);
  }
};

// What makes two edges of a path the same one: equal keys and equal ids. Two parallel edges
// between the same nodes differ in id and count as two.
struct EdgeIdentity {
  engine::EdgeKey key;
  uint64_t id = 0;
  bool operator==(const EdgeIdentity&) const = default;
};

// Mixes in the same parts that == compares, as equal edges must hash alike. Multiplying by 31
// between the parts makes their order count, so swapping source and destination normally changes
// the hash.
struct EdgeIdentityHash {
  size_t operator()(const EdgeIdentity& edge) const {
    EntityIdHash entity;
    size_t h = entity(edge.key.source);
    h = h * 31 + entity(edge.key.destination);
    h = h * 31 + std::hash<uint64_t>()(edge.key.context.value);
    h = h * 31 + std::hash<uint64_t>()(edge.key.edge_type.value);
    return h * 31 + std::hash<uint64_t>()(edge.id);
  }
};

EvalResult<GqlValue> graph_list(std::vector<GqlValue> items, GqlType element) {
  auto list = GqlValue::list(std::move(items), std::move(element));
  // Building a list can fail; the failure is passed on as an engine error and not recast as a
  // language error with a SQLSTATE.
  if (!list) return std::unexpected(EvalError(engine::QueryError(std::move(list.error()))));
  return std::move(*list);
}

// Takes the names by value and moves each string into its item.
EvalResult<GqlValue> text_list(std::vector<std::string> names) {
  std::vector<GqlValue> items;
  items.reserve(names.size());
  for (std::string& name : names) items.push_back(GqlValue::text(std::move(name)));
  return graph_list(std::move(items), GqlType(GqlType::Kind::Text));
}

// Both kinds give a list of one name: a node the name of its collection in the catalog, an edge
// the name of its edge type.
EvalResult<GqlValue> graph_labels(const GqlValue& element, engine::EvalEnv& env) {
  if (element.kind() == GqlValue::Kind::Node) {
    auto entry = engine::catalog_entry(env.db, element.as_node().id.collection);
    if (!entry) return std::unexpected(EvalError(engine::QueryError(std::move(entry.error()))));
    return text_list({std::move(entry->name)});
  }
  auto name = engine::read_edge_type_name(env.db, element.as_edge().key.edge_type);
  if (!name) return std::unexpected(EvalError(engine::QueryError(std::move(name.error()))));
  return text_list({std::move(*name)});
}

// Both reads are handed the evaluation's meter, which the lookups in graph_labels are not.
EvalResult<GqlValue> graph_property_names(const GqlValue& element, engine::EvalEnv& env) {
  auto names =
      element.kind() == GqlValue::Kind::Node
          ? engine::read_node_property_names(env.db, element.as_node().id, env.work.meter())
          : engine::read_edge_property_names(env.db, element.as_edge(), env.work.meter());
  if (!names) return std::unexpected(EvalError(std::move(names.error())));
  return text_list(std::move(*names));
}

EvalResult<GqlValue> graph_path_function(uint8_t function, const engine::PathRef& path) {
  // A path is held by its last step, and each step leads back to its parent. REQUIRES: path.last
  // is set, as it is dereferenced at once.
  const engine::Step& last = *path.last;
  switch (function) {
    case 0:
      return GqlValue::integer(static_cast<int64_t>(last.len()));
    case 1: {
      // The first node is found by walking back through the parents, so the cost grows with the
      // path's length; PATH_LAST reads its node directly.
      const engine::Step* step = &last;
      while (!step->is_start()) step = step->parent().get();
      return GqlValue::node(step->node().id);
    }
    case 2:
      return GqlValue::node(last.node().id);
    case 3: {
      std::vector<engine::EntityId> nodes = engine::path_nodes(path);
      std::vector<GqlValue> items;
      items.reserve(nodes.size());
      for (const engine::EntityId& node : nodes) items.push_back(GqlValue::node(node));
      // The element type is stated and not taken from the items, so it does not depend on the list
      // holding any.
      return graph_list(std::move(items), GqlType::node({}));
    }
    case 4: {
      std::vector<engine::EdgeRef> edges = engine::path_edges(path);
      std::vector<GqlValue> items;
      items.reserve(edges.size());
      for (engine::EdgeRef& edge : edges) items.push_back(GqlValue::edge(std::move(edge)));
      return graph_list(std::move(items), GqlType::edge({}));
    }
    // A set drops repeats, so the sizes agree only when no node occurs twice. Nodes A, B, A give 2
    // against 3 and false: returning to the start counts as a cycle.
    case 5: {
      std::vector<engine::EntityId> nodes = engine::path_nodes(path);
      std::unordered_set<engine::EntityId, EntityIdHash> distinct;
      distinct.reserve(nodes.size());
      for (const engine::EntityId& node : nodes) distinct.insert(node);
      return GqlValue::boolean(distinct.size() == nodes.size());
    }
    // The same size comparison over edges. Going from A to B and back over two different edges is
    // a trail but not acyclic; a path without edges compares 0 with 0 and is a trail.
    case 6: {
      std::vector<engine::EdgeRef> edges = engine::path_edges(path);
      std::unordered_set<EdgeIdentity, EdgeIdentityHash> distinct;
      distinct.reserve(edges.size());
      for (const engine::EdgeRef& edge : edges) distinct.insert(EdgeIdentity{edge.key, edge.id});
      return GqlValue::boolean(distinct.size() == edges.size());
    }
  }
  kernel::panic("eval_path_function: a path function code outside 0..6");
}

}  // namespace

// Runs in a fixed order: range check, argument kind check, then dispatch. env is used only by
// LABELS and PROPERTY_NAMES; the other functions work from the argument alone.
EvalResult<GqlValue> eval_path_function(uint8_t function, const GqlValue& argument,
                                        engine::EvalEnv& env) {
  // Has to come first, because the code then selects the expected argument and indexes
  // kGraphFnNames.
  if (function >= kGraphFnCount) kernel::panic("eval_path_function: a function code outside 0..12");
  GraphArgument expected = graph_fn_argument(function);
  if (!graph_argument_fits(expected, argument))
    return std::unexpected(EvalError(QlError::sqlstate(
        kernel::str_cat(kGraphFnNames[function], " takes ", graph_argument_words(expected),
                        ", not ", argument.kind_name()),
        "42804")));
  switch (function) {
    case 7:
      // The argument check let through only nodes and edges, so whatever is not a node here is an
      // edge.
      return GqlValue::text(argument.kind() == GqlValue::Kind::Node
                                ? node_element_id(argument.as_node().id)
                                : edge_element_id(argument.as_edge()));
    case 8:
      // Uses the same writer as ELEMENT_ID on a node, so the two texts are equal for the same
      // node.
      return GqlValue::text(node_element_id(argument.as_edge().key.source));
    case 9:
      return GqlValue::text(node_element_id(argument.as_edge().key.destination));
    case 10:
      return graph_labels(argument, env);
    case 11:
      return graph_property_names(argument, env);
    case 12:
      return GqlValue::integer(static_cast<int64_t>(argument.as_list().items().size()));
    // Codes above 12 were stopped at the top and 7 to 12 have cases, so 0 to 6 remain, and for
    // those the argument is known to be a path.
    default:
      return graph_path_function(function, argument.as_path());
  }
}

}  // namespace zorvial::lang
