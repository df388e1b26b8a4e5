// GqlValue: the value of one slot of a GQL row at run time.
//
// Thirteen kinds, in tag order: Null, Bool, Int (i64), Float (f64), Text (UTF-8), Json (any JSON
// value), Vector (f32 items), Geo (a GeoJSON geometry object), Bytes, Node (NodeRef), Edge
// (EdgeRef), Path (PathRef), List (ListRef).
//
// Sharing. Every heap payload (text, JSON, vector, geometry, bytes, an edge's bag, path steps,
// list items) is held through an atomically counted shared pointer and never changes after it
// is made, so copying a value copies its tag and inline fields and shares the payload; the last
// reference frees it. Values are cheap to copy between rows.
//
// Paths. A path is a chain of Steps linked from its end back to its start; paths extended from
// one prefix share the prefix's steps. Releasing a chain, comparing, hashing, measuring and
// rendering paths never recurse along the chain, so a path of any length is safe on a small
// stack.
//
// Lists. A list value nests at most kMaxListNesting levels (a list holding a list is two):
// make_list refuses a deeper one, so every walk into nested lists is bounded.
#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/json/json.h"
#include "core/engine/src/query/gql/value/gql_type.h"

namespace zorvial::engine {

class GqlValue;
class SipHasher13;

inline constexpr uint32_t kMaxListNesting = 64;

// A node: the identity of its stored row; its properties are read when an expression asks.
struct NodeRef {
  EntityId id;
  void debug(DebugFmt& f) const;
};

// An edge: its key, its edge id and, when the reader decoded it, its property object. The bag
// never takes part in order, equality or hash.
struct EdgeRef {
  EdgeKey key;
  uint64_t id = 0;
  std::shared_ptr<const JsonValue> bag;
  void debug(DebugFmt& f) const;
};

class Step;
using StepPtr = std::shared_ptr<const Step>;

// One element of a path's chain: the Start (a node) or a Step (the edge crossed from the
// parent's node, its direction, the node reached and the edge count from the start).
class Step {
 public:
  static StepPtr start(NodeRef node);
  // REQUIRES: parent is not null; fewer than 2^32 - 1 edges before it.
  static StepPtr extend(StepPtr parent, EdgeRef edge, bool forward, NodeRef node);

  Step(const Step&) = delete;
  Step& operator=(const Step&) = delete;
  // Releases the parent chain without recursion: each parent held by this chain alone is
  // unlinked from its own parent before it is freed; the walk stops at a shared step.
  ~Step();

  bool is_start() const { return parent_ == nullptr; }
  const StepPtr& parent() const { return parent_; }
  const EdgeRef& edge() const { return edge_; }  // REQUIRES: !is_start()
  bool forward() const { return forward_; }
  const NodeRef& node() const { return node_; }
  uint32_t len() const { return len_; }

  // The start node's identity and the (edge, forward) pairs in path order, first edge first;
  // the edges point into the chain, which `last` keeps alive.
  struct Collected {
    EntityId start;
    std::vector<std::pair<const EdgeRef*, bool>> steps;
  };
  static Collected collect_path(const Step& last);

  // The nested record form, written without recursion: the openings while walking to the
  // start, then the closings.
  void debug(DebugFmt& f) const;

 private:
  struct Token {};

 public:
  Step(Token, StepPtr parent, EdgeRef edge, bool forward, NodeRef node, uint32_t len)
      : parent_(std::move(parent)),
        edge_(std::move(edge)),
        forward_(forward),
        node_(node),
        len_(len) {}

 private:
  // Mutable only so that the destructor can unlink a parent it alone holds.
  mutable StepPtr parent_;
  EdgeRef edge_;
  bool forward_ = false;
  NodeRef node_;
  uint32_t len_ = 0;
};

struct PathRef {
  StepPtr last;  // never null
  void debug(DebugFmt& f) const;
};

// A list value: its items and its element type, shared together.
struct ListBody;
struct ListRef {
  std::shared_ptr<const ListBody> body;  // never null
  std::span<const GqlValue> items() const;
  const GqlType& elem() const;
  // 1 for a list of scalars, 1 + the deepest nested list otherwise.
  uint32_t nesting() const;
  void debug(DebugFmt& f) const;
};

class GqlValue {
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

  GqlValue() = default;  // Null
  static GqlValue null() { return GqlValue(); }
  static GqlValue boolean(bool b) { return GqlValue(Payload(std::in_place_index<1>, b)); }
  static GqlValue integer(int64_t i) { return GqlValue(Payload(std::in_place_index<2>, i)); }
  static GqlValue real(double d) { return GqlValue(Payload(std::in_place_index<3>, d)); }
  static GqlValue text(std::string s);
  static GqlValue json(JsonValue document);
  static GqlValue json(std::shared_ptr<const JsonValue> document);
  static GqlValue vector(std::vector<float> items);
  static GqlValue geo(JsonValue geometry);
  static GqlValue bytes(std::vector<uint8_t> bytes);
  static GqlValue node(EntityId id) {
    return GqlValue(Payload(std::in_place_index<9>, NodeRef{id}));
  }
  static GqlValue edge(EdgeRef edge);
  static GqlValue path(StepPtr last);
  // A list of `items` with element type `elem`. Errors: InvalidInput "a GQL list nests deeper
  // than 64 levels" when an item is a list of 64 levels already.
  [[nodiscard]] static Result<GqlValue> list(std::vector<GqlValue> items, GqlType elem);

  // The value stored JSON stands for: null Null, booleans Bool, integers of the signed range Int,
  // unsigned integers of 2^63 and more the nearest Float, floats Float, strings Text, arrays and
  // objects a Json copy of the whole document.
  static GqlValue from_json(const JsonValue& value);

  // A copy sharing the payload.
  GqlValue clone() const { return *this; }

  Kind kind() const { return static_cast<Kind>(payload_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  // "NULL", "a boolean", "an integer", "a float", "text", "JSON", "a vector", "a geometry",
  // "bytes", "a node", "an edge", "a path", "a list".
  std::string_view kind_name() const;
  static std::string_view kind_name(Kind kind);

  // REQUIRES: the kind named by the accessor.
  bool as_bool() const { return std::get<1>(payload_); }
  int64_t as_int() const { return std::get<2>(payload_); }
  double as_float() const { return std::get<3>(payload_); }
  std::string_view as_text() const { return *std::get<4>(payload_); }
  const JsonValue& as_json() const { return *std::get<5>(payload_).document; }
  const std::shared_ptr<const JsonValue>& json_document() const {
    return std::get<5>(payload_).document;
  }
  std::span<const float> as_vector() const { return *std::get<6>(payload_); }
  const JsonValue& as_geo() const { return *std::get<7>(payload_).document; }
  std::span<const uint8_t> as_bytes() const { return *std::get<8>(payload_); }
  const NodeRef& as_node() const { return std::get<9>(payload_); }
  const EdgeRef& as_edge() const { return std::get<10>(payload_); }
  const PathRef& as_path() const { return std::get<11>(payload_); }
  const ListRef& as_list() const { return std::get<12>(payload_); }

  // The total order: kinds ranked Null < Bool < numbers < Text < Json < Vector < Geo < Bytes <
  // Node < Edge < Path < List; Int and Float by exact numeric value (NaN above every number,
  // -0.0 equal to 0.0); payloads within a kind. Equality of values is cmp() == equivalent.
  static std::weak_ordering cmp(const GqlValue& a, const GqlValue& b);
  // Feeds the canonical byte stream: equal values under cmp() write equal bytes.
  void hash(SipHasher13& hasher) const;

  // Int(7), Float(2.0), Text("abc"), Null, Node(NodeRef(EntityId { ... })), ...
  void debug(DebugFmt& f) const;

 private:
  struct JsonDoc {
    std::shared_ptr<const JsonValue> document;
  };
  struct GeoDoc {
    std::shared_ptr<const JsonValue> document;
  };
  using Payload =
      std::variant<std::monostate, bool, int64_t, double, std::shared_ptr<const std::string>,
                   JsonDoc, std::shared_ptr<const std::vector<float>>, GeoDoc,
                   std::shared_ptr<const std::vector<uint8_t>>, NodeRef, EdgeRef, PathRef, ListRef>;
  explicit GqlValue(Payload payload) : payload_(std::move(payload)) {}

  Payload payload_;
};

struct ListBody {
  std::vector<GqlValue> items;
  GqlType elem;
  uint32_t nesting = 1;
};

inline std::span<const GqlValue> ListRef::items() const { return body->items; }
inline const GqlType& ListRef::elem() const { return body->elem; }
inline uint32_t ListRef::nesting() const { return body->nesting; }

// One row of GQL values: an owned array of exactly the row's width of slots; a Null slot is
// unbound.
using GqlRow = std::vector<GqlValue>;

// The GqlType of a value's kind, where a message names the type of a run-time value: Null
// Unknown, Vector without dimension, Node and Edge with empty sets, List of Unknown, the rest
// the type of the same name.
GqlType type_of_kind(GqlValue::Kind kind);

}  // namespace zorvial::engine
