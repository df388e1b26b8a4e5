// Small builders of GQL values for the value tests: nodes, edges, paths, lists and JSON
// documents from text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "core/engine/src/json/json_text.h"
#include "core/engine/src/query/gql/value/gql_value.h"

namespace zorvial::engine::gql_value_builders {

inline EntityId entity(uint32_t collection, uint64_t sequence) {
  return EntityId{CollectionId{collection}, sequence};
}

inline EdgeRef edge_ref(EntityId source, EntityId destination, uint64_t id, uint64_t edge_type = 1,
                        uint64_t context = 0) {
  EdgeRef edge;
  edge.key = EdgeKey{source, GraphContextId{context}, EdgeTypeId{edge_type}, destination};
  edge.id = id;
  return edge;
}

inline JsonValue json_of(std::string_view text) {
  auto parsed = parse_json_text(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.has_value() ? std::move(*parsed) : JsonValue();
}

inline GqlValue list_of(std::vector<GqlValue> items, GqlType elem = GqlType(GqlType::Kind::Int)) {
  auto list = GqlValue::list(std::move(items), std::move(elem));
  EXPECT_TRUE(list.has_value());
  return list.has_value() ? std::move(*list) : GqlValue();
}

// One crossing of a path: the edge, its direction and the node reached.
struct Crossing {
  EdgeRef edge;
  bool forward = true;
  EntityId node;
};

inline StepPtr path_of(EntityId start, const std::vector<Crossing>& crossings) {
  StepPtr last = Step::start(NodeRef{start});
  for (const Crossing& crossing : crossings) {
    last = Step::extend(std::move(last), crossing.edge, crossing.forward, NodeRef{crossing.node});
  }
  return last;
}

// A path walking forward along a chain of nodes in collection 1: node i to node i + 1 by edge
// id i + 1.
inline StepPtr chain_path(uint64_t edges) {
  StepPtr last = Step::start(NodeRef{entity(1, 0)});
  for (uint64_t index = 0; index < edges; ++index) {
    last =
        Step::extend(std::move(last), edge_ref(entity(1, index), entity(1, index + 1), index + 1),
                     true, NodeRef{entity(1, index + 1)});
  }
  return last;
}

}  // namespace zorvial::engine::gql_value_builders
