// CompiledStatement: what one statement compiles to, one of ten kinds in their fixed order
// (statement execution switches on the number). It is immutable once built; a prepared statement
// keeps it and binds new parameters into its typed slots only when compilation recorded no
// rebind reason, and serves it again from the plan cache only when `reusable` says so.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "lang/src/base/param_value.h"
#include "lang/src/sql/bind/compile_seams.h"
#include "lang/src/sql/plan/select/aggregate_plan.h"
#include "lang/src/sql/plan/select/edge_rows_plan.h"
#include "lang/src/sql/plan/select/select_plan.h"
#include "lang/src/sql/plan/write/write_plan.h"
#include "lang/src/virtual/catalog_listing.h"

namespace zorvial::lang {

struct CompiledStatement {
  struct Select {
    SelectPlan plan;
    bool operator==(const Select&) const = default;
  };
  struct ExplainSelect {
    SelectPlan plan;
    bool operator==(const ExplainSelect&) const = default;
  };
  struct Aggregate {
    AggregatePlan plan;
    bool operator==(const Aggregate&) const = default;
  };
  struct ExplainAggregate {
    AggregatePlan plan;
    bool operator==(const ExplainAggregate&) const = default;
  };
  struct Catalog {
    CatalogListing listing;
    bool operator==(const Catalog&) const = default;
  };
  struct Write {
    WritePlan plan;
    bool operator==(const Write&) const = default;
  };
  struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
  };
  struct Gql {
    GraphTablePlan plan;
    std::vector<ParamValue> params;
    bool operator==(const Gql&) const = default;
  };
  struct ExplainGql {
    GraphTablePlan plan;
    std::vector<ParamValue> params;
    bool operator==(const ExplainGql&) const = default;
  };
  struct EdgeRows {
    EdgeRowsPlan read;
    bool operator==(const EdgeRows&) const = default;
  };

  // Kinds 0 to 9 in this order.
  using Variant = std::variant<Select, ExplainSelect, Aggregate, ExplainAggregate, Catalog, Write,
                               Text, Gql, ExplainGql, EdgeRows>;
  static constexpr size_t kKinds = 10;
  static_assert(std::variant_size_v<Variant> == kKinds);
  Variant value;
  // False when the statement holds a value taken at prepare from the clock, a pgcrypto call, a
  // scalar subquery or a semi-join walk, or is a Catalog answer: served once, never from the
  // plan cache.
  bool reusable = true;

  size_t kind() const { return value.index(); }
  bool operator==(const CompiledStatement&) const = default;
};

}  // namespace zorvial::lang
