// WritePlan: the plan of a writing, DDL or transaction statement, one of the two result types
// the rest of the system sees (CompiledStatement, in mod, is the other). It holds one of 25
// variants in their fixed order (statement execution switches on the number). The transaction words
// and DROP PROPERTY GRAPH are built by the dispatcher; every other variant is built by the compiler
// of its statement, which also gives the payloads of the DDL variants their layouts, rules and
// index plans.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/json/json.h"
#include "lang/src/sql/bind/compiled_row_expr.h"
#include "lang/src/sql/plan/where/bound_predicate.h"
#include "lang/src/sql/plan/write/table_plans.h"

namespace zorvial::lang {

// What an INSERT does with a row whose key (or conflict target) is taken.
struct ConflictChoice {
  enum class Kind : uint8_t { Fail, DoNothing, DoUpdate };
  Kind kind = Kind::Fail;
  std::vector<std::string> target;          // the ON CONFLICT columns, possibly none
  std::vector<std::string> update_columns;  // DoUpdate only
  bool operator==(const ConflictChoice&) const = default;
};

struct WritePlan {
  struct InsertRow {
    std::string external_key;
    engine::JsonValue document;
    bool operator==(const InsertRow&) const = default;
  };
  struct Insert {
    engine::CollectionId collection;
    std::vector<InsertRow> rows;
    ConflictChoice conflict;
    bool operator==(const Insert&) const = default;
  };
  struct UpdateKey {
    engine::CollectionId collection;
    std::string key;
    engine::JsonValue patch;
    bool operator==(const UpdateKey&) const = default;
  };
  struct DeleteKey {
    std::string key;
    engine::CollectionId collection;
    bool operator==(const DeleteKey&) const = default;
  };
  // One SET column of a predicated UPDATE: a constant read into the plan against the column's
  // kind, or a row expression evaluated over each candidate row and stored into the column.
  struct Assignment {
    struct Constant {
      engine::JsonValue value;
      bool operator==(const Constant&) const = default;
    };
    struct Expression {
      engine::Kind kind;  // the assigned column's
      CompiledRowExpr expression;
      bool operator==(const Expression&) const = default;
    };
    std::string column;
    // Tags in this order: Constant 0, Expression 1.
    std::variant<Constant, Expression> value;
    bool operator==(const Assignment&) const = default;
  };
  struct UpdateWhere {
    engine::CollectionId collection;
    std::vector<BoundPredicate> filters;  // one per WHERE conjunct, in WHERE order
    std::vector<Assignment> assignments;  // in written order
    // The columns the row expressions read, each once in order of first use; an Expression's
    // Column node holds its position here.
    std::vector<std::string> read_columns;
    bool operator==(const UpdateWhere&) const = default;
  };
  struct DeleteWhere {
    engine::CollectionId collection;
    std::vector<BoundPredicate> filters;  // one per WHERE conjunct; none: every row
    bool cascade = false;
    bool operator==(const DeleteWhere&) const = default;
  };
  struct BeginBulk {
    bool operator==(const BeginBulk&) const = default;
  };
  struct EndBulk {
    bool operator==(const EndBulk&) const = default;
  };
  // A row table: its first layout, rules and declared types, and the indexes created with it
  // (WITH pairs, then automatic indexes, then those made for UNIQUE).
  struct CreateTable {
    std::string name;  // internal qualified form
    std::vector<DeclaredField> fields;
    std::vector<engine::DeclaredType> declared_types;  // DATE and TIMESTAMPTZ columns
    std::vector<engine::ColumnRule> column_rules;
    std::vector<IndexPlan> indexes;
    bool operator==(const CreateTable&) const = default;
  };
  struct AlterTable {
    std::string table;  // internal qualified form, as the statement gives it
    std::variant<Relayout, TableRename> change;
    engine::CollectionId collection;
    bool operator==(const AlterTable&) const = default;
  };
  struct CreateIndex {
    std::string name;
    IndexTarget target;
    engine::CollectionId collection;
    // A registered index of the same definition whose build stopped before it finished (a
    // crash): the statement finishes that build instead of registering one. `resumed_notice`
    // is then the answer when that index's name is not the statement's.
    std::optional<engine::IndexId> resume = std::nullopt;
    std::optional<std::string> resumed_notice = std::nullopt;
    bool operator==(const CreateIndex&) const = default;
  };
  struct DropIndex {
    std::string name;  // as written
    engine::IndexId index;
    bool operator==(const DropIndex&) const = default;
  };
  struct CreateSchema {
    std::string name;
    bool operator==(const CreateSchema&) const = default;
  };
  struct DropSchema {
    std::string name;
    bool operator==(const DropSchema&) const = default;
  };
  struct DropTable {
    std::string name;  // as written
    engine::CollectionId collection;
    bool cascade = false;
    bool operator==(const DropTable&) const = default;
  };
  struct CreateEdgeTable {
    std::string name;                   // internal qualified form
    std::vector<DeclaredField> fields;  // every column, ends included
    std::vector<engine::DeclaredType> declared_types;
    std::vector<engine::ColumnRule> column_rules;
    std::vector<EdgeTableEnd> ends;        // in written order
    std::vector<std::string> primary_key;  // possibly empty
    bool operator==(const CreateEdgeTable&) const = default;
  };
  // One edge table a property graph declares: its two end columns, and the label its edges
  // take as their edge type.
  struct GraphEdgeTable {
    std::string source_key;       // the SOURCE KEY column
    std::string destination_key;  // the DESTINATION KEY column
    engine::CollectionId edge_table;
    std::string label;
    bool operator==(const GraphEdgeTable&) const = default;
  };
  // CREATE PROPERTY GRAPH and ALTER PROPERTY GRAPH ... ADD alike: label the listed edge tables,
  // each recording the graph's name.
  struct CreatePropertyGraph {
    std::string name;  // as written
    std::vector<GraphEdgeTable> edge_tables;
    bool operator==(const CreatePropertyGraph&) const = default;
  };
  struct DropPropertyGraph {
    std::string name;  // exactly as written; whether it exists is decided when the plan runs
    bool if_exists = false;
    bool operator==(const DropPropertyGraph&) const = default;
  };
  struct InsertEdges {
    engine::CollectionId edge_table;
    std::vector<engine::JsonValue> rows;
    ConflictChoice conflict;
    bool operator==(const InsertEdges&) const = default;
  };
  struct UpdateEdges {
    engine::CollectionId edge_table;
    engine::JsonValue end_filter;  // column to value, from the `column = value` conditions
    engine::JsonValue set;         // column to value
    bool operator==(const UpdateEdges&) const = default;
  };
  struct DeleteEdges {
    engine::CollectionId edge_table;
    engine::JsonValue end_filter;
    bool operator==(const DeleteEdges&) const = default;
  };
  struct Begin {
    bool operator==(const Begin&) const = default;
  };
  struct Commit {
    bool operator==(const Commit&) const = default;
  };
  struct Rollback {
    bool operator==(const Rollback&) const = default;
  };
  struct Notice {
    std::string text;
    bool operator==(const Notice&) const = default;
  };
  struct SetLocal {
    std::optional<uint64_t> shortlist;  // none: cleared
    std::string text;
    bool operator==(const SetLocal&) const = default;
  };

  // Variants 0 to 24 in this order.
  using Variant =
      std::variant<Insert, UpdateKey, DeleteKey, UpdateWhere, DeleteWhere, BeginBulk, EndBulk,
                   CreateTable, AlterTable, CreateIndex, DropIndex, CreateSchema, DropSchema,
                   DropTable, CreateEdgeTable, CreatePropertyGraph, DropPropertyGraph, InsertEdges,
                   UpdateEdges, DeleteEdges, Begin, Commit, Rollback, Notice, SetLocal>;
  static constexpr size_t kVariants = 25;
  static_assert(std::variant_size_v<Variant> == kVariants);
  Variant value;

  size_t tag() const { return value.index(); }
  bool operator==(const WritePlan&) const = default;
};

}  // namespace zorvial::lang
