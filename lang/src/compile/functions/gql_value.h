// GqlValue and GqlType as the SQL side reads GQL results: the thirteen value kinds and the
// column types, in their fixed order. A narrow form: the GQL runtime's own values (with their
// order, hash and shared payloads) take its place when that runtime is built; until then the
// conversion into SQL row values and its tests work on this one.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/json/json.h"

namespace zorvial::lang {

// The declared type of a GQL result column (or of a list's elements).
enum class GqlType : uint8_t {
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

struct GqlValue {
 public:
  enum class Kind : uint8_t {
    Null,
    Bool,
    Int,
    Float,
    Text,
    Json,
    Vector,
    Geo,
    Bytes,
    Node,
    Edge,
    Path,
    List
  };
  struct JsonDocument {
    engine::JsonValue value;
    bool operator==(const JsonDocument&) const = default;
  };
  struct GeoDocument {
    engine::JsonValue value;  // the GeoJSON object
    bool operator==(const GeoDocument&) const = default;
  };
  struct Vector {
    std::vector<float> items;
    bool operator==(const Vector&) const = default;
  };
  struct Bytes {
    std::vector<uint8_t> bytes;
    bool operator==(const Bytes&) const = default;
  };
  struct Node {
    engine::EntityId entity;
    bool operator==(const Node&) const = default;
  };
  struct Edge {
    bool operator==(const Edge&) const = default;
  };
  struct Path {
    bool operator==(const Path&) const = default;
  };
  struct List {
    std::vector<GqlValue> items;
    GqlType element = GqlType::Unknown;
    bool operator==(const List&) const = default;
  };
  struct NullTag {
    bool operator==(const NullTag&) const = default;
  };
  using Payload = std::variant<NullTag, bool, int64_t, double, std::string, JsonDocument, Vector,
                               GeoDocument, Bytes, Node, Edge, Path, List>;

  GqlValue() = default;                                        // Null
  GqlValue(Payload payload) : payload_(std::move(payload)) {}  // NOLINT

  Kind kind() const { return static_cast<Kind>(payload_.index()); }
  const Payload& payload() const { return payload_; }

  bool operator==(const GqlValue&) const = default;

 private:
  Payload payload_;
};

}  // namespace zorvial::lang
