// The hand-built GQL operator trees of the traversal benchmarks (bench_gql_operators, bench_gql):
// the tree plan binding builds at every open for a k-hop walk from a start row named by its
// external key, and the host that tree needs.
//
// The tree: Unit, a Seed by key (expression 0, the first parameter, over one collection), k
// Expands over every outgoing edge of any type (slot h to slot h + 1), and a Project of the end
// node's slot (expression 1); no property is read.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/engine/src/query/gql/ops/build_operator.h"

namespace bench_gql_trees {

namespace ze = zorvial::engine;

// Expression 0: the start key (parameter 0); expression 1: the end node's slot. Every test
// holds; there is no index seed.
class TraversalHost final : public ze::GqlHost {
 public:
  explicit TraversalHost(uint16_t end_slot) : end_slot_(end_slot) {}
  ze::QResult<ze::GqlValue> eval(uint32_t expression, const ze::GqlRow& row,
                                 ze::EvalEnv& env) override {
    if (expression == 0) return env.params[0];
    return row[end_slot_];
  }
  ze::QResult<ze::Truth> test(uint32_t, const ze::GqlRow&, ze::EvalEnv&) override {
    return ze::Truth::True;
  }
  ze::QResult<std::optional<ze::PreparedQuery>> seed_arguments(uint32_t, const ze::GqlRow&,
                                                               ze::EvalEnv&) override {
    return std::nullopt;
  }
  ze::QueryError overflow_error() override {
    return ze::QueryError(ze::Error::invalid_input("bigint out of range"));
  }

 private:
  uint16_t end_slot_;
};

// Unit -> Seed(key over `nodes`) -> Expand x hops -> Project(end node).
inline ze::PlanPtr traversal_plan(ze::CollectionId nodes, int hops) {
  const auto width = static_cast<uint16_t>(hops + 1);
  ze::PlanPtr plan = ze::OperatorPlan::make(ze::UnitNode{width});
  ze::SeedSource source;
  source.kind = ze::SeedSource::Kind::Key;
  source.argument = 0;
  source.collections = std::vector<ze::CollectionId>{nodes};
  plan = ze::OperatorPlan::make(ze::SeedNode{source, std::move(plan), 0});
  for (int hop = 0; hop < hops; ++hop) {
    ze::ExpandNode expand;
    expand.input = std::move(plan);
    expand.from_slot = static_cast<uint16_t>(hop);
    expand.to_slot = static_cast<uint16_t>(hop + 1);
    plan = ze::OperatorPlan::make(std::move(expand));
  }
  return ze::OperatorPlan::make(ze::ProjectNode{std::move(plan), {1}, 1});
}

}  // namespace bench_gql_trees
