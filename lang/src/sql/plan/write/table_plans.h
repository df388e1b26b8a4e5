// The payloads of the table and index DDL plans: a declared field of a planned layout, what a
// planned index covers (IndexTarget) and an index to create (IndexPlan), an index to drop, the
// change an ALTER TABLE makes (a relayout or a rename) and the ends of an edge table.
//
// Column rules and declared types are the catalog's own types (schema/column_rule.h), so a plan
// hands them to the collection creation unchanged.
//
// IndexTarget variants 0 to 8, each with its family word and registered family:
//   Scalar btree scalar | Lower btree scalar lower(column) | JsonMember btree scalar
//   column->>'member' | Text gin text | Point gist spatial point | Geometry gist spatial
//   geometry | ExactVector exact exact vector | QuantizedVector quantized quantized vector |
//   Vamana vamana Vamana graph.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/schema/column_rule.h"
#include "core/engine/src/schema/index_descriptor.h"
#include "core/engine/src/schema/layout.h"

namespace zorvial::lang {

// A declared field: its name and Kind (a vector Kind carries its dimension), as the layout of
// the collection holds it.
using DeclaredField = engine::LayoutField;

// What a planned index covers: its family and its column.
struct IndexTarget {
  struct Scalar {
    std::string column;
    bool unique = false;
    bool operator==(const Scalar&) const = default;
  };
  struct Lower {
    std::string column;
    bool operator==(const Lower&) const = default;
  };
  struct JsonMember {
    std::string column;
    std::string member;
    bool operator==(const JsonMember&) const = default;
  };
  struct Text {
    std::string column;
    bool operator==(const Text&) const = default;
  };
  struct Point {
    std::string column;
    bool operator==(const Point&) const = default;
  };
  struct Geometry {
    std::string column;
    bool operator==(const Geometry&) const = default;
  };
  struct ExactVector {
    std::string column;
    bool operator==(const ExactVector&) const = default;
  };
  struct QuantizedVector {
    std::string column;
    bool operator==(const QuantizedVector&) const = default;
  };
  struct Vamana {
    std::string column;
    bool operator==(const Vamana&) const = default;
  };

  // Variants 0 to 8 in this order.
  using Variant = std::variant<Scalar, Lower, JsonMember, Text, Point, Geometry, ExactVector,
                               QuantizedVector, Vamana>;
  Variant value;

  // The column the index is over.
  const std::string& column() const;
  // "btree", "gin", "gist", "exact", "quantized" or "vamana".
  std::string_view family_word() const;
  // The family the catalog registers the index under.
  engine::IndexFamily family() const;
  // The expression of a Lower or JsonMember target; none for every other variant.
  std::optional<engine::IndexExpression> expression() const;
  // Set only for a unique Scalar target.
  bool unique() const;
  // The part of a generated index name the target gives: the column, "lower_{column}" for
  // Lower, "{column}_{member}" for JsonMember.
  std::string name_part() const;

  bool operator==(const IndexTarget&) const = default;
};

// An index to create: its name and what it covers.
struct IndexPlan {
  std::string name;
  IndexTarget target;
  bool operator==(const IndexPlan&) const = default;
};

// A registered index to drop: its id and its name.
struct IndexToDrop {
  engine::IndexId index;
  std::string name;
  bool operator==(const IndexToDrop&) const = default;
};

// An ALTER TABLE action accepted only because the collection held no row when it compiled.
enum class EmptyCollectionAction : uint8_t { AddNotNullColumn, RenameColumn };

// ALTER TABLE's change of a collection's definition: one new layout with these fields,
// declared types and column rules, committed after the listed indexes are dropped; the listed
// indexes are created after the layout is repointed.
struct Relayout {
  std::vector<DeclaredField> fields;  // the declared fields, without the managed ones
  std::vector<engine::DeclaredType> declared_types;
  std::vector<engine::ColumnRule> column_rules;
  std::vector<IndexToDrop> drop_indexes;
  std::vector<IndexPlan> create_indexes;
  // Set when the change was accepted because the collection held no row at compile time
  // (ADD COLUMN ... NOT NULL without DEFAULT, RENAME COLUMN): execution checks again under the
  // writer that the collection is still empty, and refuses as the compiler would have.
  std::optional<EmptyCollectionAction> requires_empty_collection;
  bool operator==(const Relayout&) const = default;
};

// ALTER TABLE ... RENAME TO: the new name as written, in the table's own schema.
struct TableRename {
  std::string name;
  bool operator==(const TableRename&) const = default;
};

// One end of an edge table: a REFERENCES column and the table it references (internal
// qualified form, as written).
struct EdgeTableEnd {
  std::string column;
  std::string table;
  bool operator==(const EdgeTableEnd&) const = default;
};

}  // namespace zorvial::lang
