// This folder: the GQL runtime's values. GqlType (this file), the static type of an expression,
// slot or column and the element type a list value carries; GqlValue and its references
// (gql_value.h); the one total order and the sort-row comparator (value_order.h); the hash
// (value_hash.h); the memory measure (value_bytes.h); the path functions (path_functions.h) and
// the vector and geometry distances (value_distance.h).
//
// GqlType: fifteen variants in a fixed order. Vector carries an optional dimension, Node a label
// set (collections; empty: any node), Edge an edge-type set (empty: any edge), List its owned
// element type. A type owns its payload: copying copies the lists and the element type. Two
// types are equal when their variants and, recursively, their payloads are (a present dimension
// never equals an absent one).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/src/base/ids.h"

namespace zorvial::engine {

class GqlType {
 public:
  enum class Kind : uint8_t {
    Unknown,
    Bool,
    Int,
    Float,
    Text,
    Json,
    Vector,
    Geo,
    Bytes,
    Timestamp,
    Date,
    Node,
    Edge,
    Path,
    List,
  };

  GqlType() = default;  // Unknown
  GqlType(Kind kind);   // NOLINT: a variant without payload; REQUIRES: not List
  static GqlType vector(std::optional<uint32_t> dimension);
  static GqlType node(std::vector<CollectionId> labels);
  static GqlType edge(std::vector<EdgeTypeId> edge_types);
  static GqlType list(GqlType element);

  GqlType(const GqlType& other);
  GqlType(GqlType&&) noexcept = default;
  GqlType& operator=(const GqlType& other);
  GqlType& operator=(GqlType&&) noexcept = default;
  ~GqlType() = default;

  Kind kind() const { return kind_; }
  const std::optional<uint32_t>& dimension() const { return dimension_; }
  const std::vector<CollectionId>& labels() const { return labels_; }
  const std::vector<EdgeTypeId>& edge_types() const { return edge_types_; }
  // REQUIRES: kind() == List.
  const GqlType& element() const;

  // The SQL name: "TEXT", "BIGINT", "DOUBLE PRECISION", ...; a List gives its element's array
  // name ("BIGINT[]", "TEXT[]", "JSONB[]").
  std::string sql_name() const;
  // The variant name, with the payload of Vector, Node, Edge and List in parentheses:
  // Vector(Some(3)), Node([CollectionId(2)]), List(Int).
  void debug(DebugFmt& f) const;

  friend bool operator==(const GqlType& a, const GqlType& b);

 private:
  Kind kind_ = Kind::Unknown;
  std::optional<uint32_t> dimension_;
  std::vector<CollectionId> labels_;
  std::vector<EdgeTypeId> edge_types_;
  std::unique_ptr<GqlType> element_;  // List only
};

}  // namespace zorvial::engine
