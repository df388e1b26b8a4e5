/*
 * Makes run-time values, links path steps and prints both. The factories place a payload in the
 * variant by number, and that position is what kind() later reads back; heap payloads are wrapped
 * in a shared constant first. Path chains grow one step at a time from a start, and work on them
 * walks back towards it in a loop, except for the pretty debug form, which recurses on short
 * paths. Lists take their depth from their items when made, so the debug form can recurse into
 * them within a known bound.
 */
#include "core/engine/src/query/gql/value/gql_value.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/engine/src/json/json_text.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

// The index must equal the numeric value of the Kind: Text is the fifth enumerator, so 4. Moving
// an enumerator or a variant alternative without the other changes what kind() reports and which
// accessor works.
GqlValue GqlValue::text(std::string s) {
  return GqlValue(
      Payload(std::in_place_index<4>, std::make_shared<const std::string>(std::move(s))));
}

GqlValue GqlValue::json(JsonValue document) {
  return json(std::make_shared<const JsonValue>(std::move(document)));
}

// Takes over a reference to the caller's document without copying it, so several values can share
// one parsed document.
GqlValue GqlValue::json(std::shared_ptr<const JsonValue> document) {
  ZV_ASSERT(document != nullptr, "a Json value holds a document");
  return GqlValue(Payload(std::in_place_index<5>, JsonDoc{std::move(document)}));
}

GqlValue GqlValue::vector(std::vector<float> items) {
  return GqlValue(Payload(std::in_place_index<6>,
                          std::make_shared<const std::vector<float>>(std::move(items))));
}

GqlValue GqlValue::geo(JsonValue geometry) {
  return GqlValue(Payload(std::in_place_index<7>,
                          GeoDoc{std::make_shared<const JsonValue>(std::move(geometry))}));
}

GqlValue GqlValue::bytes(std::vector<uint8_t> bytes) {
  return GqlValue(Payload(std::in_place_index<8>,
                          std::make_shared<const std::vector<uint8_t>>(std::move(bytes))));
}

GqlValue GqlValue::edge(EdgeRef edge) {
  return GqlValue(Payload(std::in_place_index<10>, std::move(edge)));
}

GqlValue GqlValue::path(StepPtr last) {
  ZV_ASSERT(last != nullptr, "a path value holds its last step");
  return GqlValue(Payload(std::in_place_index<11>, PathRef{std::move(last)}));
}

// Only the direct items are inspected, since each nested list already stores its own depth. The
// element type is stored as given and not compared with the items.
Result<GqlValue> GqlValue::list(std::vector<GqlValue> items, GqlType elem) {
  uint32_t deepest = 0;
  for (const GqlValue& item : items) {
    if (item.kind() == Kind::List) deepest = std::max(deepest, item.as_list().nesting());
  }
  // An empty list or one of scalars has deepest 0 and gets nesting 1. An item of nesting 63 gives
  // a list of 64, which passes; an item of 64 is refused.
  if (deepest >= kMaxListNesting) return refuse("a GQL list nests deeper than 64 levels");
  // The body is filled through a non-const pointer and turned into a pointer to const only when it
  // enters the ListRef, after which it no longer changes.
  auto body = std::make_shared<ListBody>();
  body->items = std::move(items);
  body->elem = std::move(elem);
  body->nesting = deepest + 1;
  return GqlValue(
      Payload(std::in_place_index<12>, ListRef{std::shared_ptr<const ListBody>(std::move(body))}));
}

GqlValue GqlValue::from_json(const JsonValue& value) {
  switch (value.kind()) {
    case JsonValue::Kind::Null:
      return null();
    case JsonValue::Kind::Bool:
      return boolean(value.as_bool());
    case JsonValue::Kind::Int:
      return integer(value.as_int());
    // Doubles of this size lie 2048 apart, so 9223372036854775809 becomes 9223372036854775808.0.
    case JsonValue::Kind::UInt:
      // Only 2^63 and above are stored unsigned: beyond Int, so the nearest float.
      return real(static_cast<double>(value.as_uint()));
    case JsonValue::Kind::Float:
      return real(value.as_float());
    case JsonValue::Kind::String:
      return text(std::string(value.as_string()));
    case JsonValue::Kind::Array:
    case JsonValue::Kind::Object:
      return json(value);
  }
  return null();
}

std::string_view GqlValue::kind_name(Kind kind) {
  switch (kind) {
    case Kind::Null:
      return "NULL";
    case Kind::Bool:
      return "a boolean";
    case Kind::Int:
      return "an integer";
    case Kind::Float:
      return "a float";
    case Kind::Text:
      return "text";
    case Kind::Json:
      return "JSON";
    case Kind::Vector:
      return "a vector";
    case Kind::Geo:
      return "a geometry";
    case Kind::Bytes:
      return "bytes";
    case Kind::Node:
      return "a node";
    case Kind::Edge:
      return "an edge";
    case Kind::Path:
      return "a path";
    case Kind::List:
      return "a list";
  }
  return "NULL";
}

std::string_view GqlValue::kind_name() const { return kind_name(kind()); }

GqlType type_of_kind(GqlValue::Kind kind) {
  using K = GqlType::Kind;
  switch (kind) {
    case GqlValue::Kind::Null:
      return GqlType(K::Unknown);
    case GqlValue::Kind::Bool:
      return GqlType(K::Bool);
    case GqlValue::Kind::Int:
      return GqlType(K::Int);
    case GqlValue::Kind::Float:
      return GqlType(K::Float);
    case GqlValue::Kind::Text:
      return GqlType(K::Text);
    case GqlValue::Kind::Json:
      return GqlType(K::Json);
    case GqlValue::Kind::Vector:
      return GqlType::vector(std::nullopt);
    case GqlValue::Kind::Geo:
      return GqlType(K::Geo);
    case GqlValue::Kind::Bytes:
      return GqlType(K::Bytes);
    case GqlValue::Kind::Node:
      return GqlType::node({});
    case GqlValue::Kind::Edge:
      return GqlType::edge({});
    case GqlValue::Kind::Path:
      return GqlType(K::Path);
    case GqlValue::Kind::List:
      // Only the kind is known here, so the element is Unknown whatever the list holds; elem() on
      // the value gives the stored one. The factory is needed because the plain constructor
      // refuses List.
      return GqlType::list(GqlType(K::Unknown));
  }
  return GqlType();
}

// ---- Steps ----

StepPtr Step::start(NodeRef node) {
  // The null parent is what marks a start. Its edge and direction are fillers that carry no
  // meaning.
  return std::make_shared<const Step>(Token{}, nullptr, EdgeRef{}, false, node, 0);
}

StepPtr Step::extend(StepPtr parent, EdgeRef edge, bool forward, NodeRef node) {
  ZV_ASSERT(parent != nullptr, "a step extends a parent");
  // One edge more would wrap the length to 0, and len() sizes the buffers of the path walks.
  ZV_ASSERT(parent->len_ < std::numeric_limits<uint32_t>::max(),
            "a path holds fewer than 2^32 - 1 edges");
  // Read before the call below, because the parent is moved from there and arguments have no fixed
  // order of evaluation.
  const uint32_t len = parent->len_ + 1;
  return std::make_shared<const Step>(Token{}, std::move(parent), std::move(edge), forward, node,
                                      len);
}

Step::~Step() {
  // Each parent this chain alone holds is unlinked from its own parent before it is freed, so
  // its destructor finds no parent and the stack stays flat however long the chain is. No other
  // thread can gain a reference to a step whose only holder is this walk.
  StepPtr next = std::move(parent_);
  while (next != nullptr && next.use_count() == 1) {
    // For a chain A, B, C with C being destroyed, next holds B: A is moved out of B, then the
    // assignment frees B, whose parent is already null. If A is shared, the loop ends and only
    // this one reference to it is dropped.
    StepPtr grandparent = std::move(next->parent_);
    next = std::move(grandparent);
  }
}

Step::Collected Step::collect_path(const Step& last) {
  Collected collected;
  collected.steps.reserve(last.len_);
  const Step* step = &last;
  // Stops at the start without collecting its filler edge, so a path of one node gives no steps
  // and just its start identity.
  while (!step->is_start()) {
    collected.steps.emplace_back(&step->edge_, step->forward_);
    step = step->parent_.get();
  }
  // The walk met the last edge first; reversing restores path order.
  std::reverse(collected.steps.begin(), collected.steps.end());
  collected.start = step->node_.id;
  return collected;
}

// ---- Debug forms ----

void NodeRef::debug(DebugFmt& f) const {
  f.tuple("NodeRef", [&](DebugFmt& g) { id.debug(g); });
}

void EdgeRef::debug(DebugFmt& f) const {
  f.begin_struct("EdgeRef");
  f.field("key", [&](DebugFmt& g) { key.debug(g); });
  f.field("id", [&](DebugFmt& g) { g.number(id); });
  f.field("bag", [&](DebugFmt& g) {
    if (bag == nullptr) {
      g.text("None");
    } else {
      g.tuple("Some", [&](DebugFmt& h) { h.text(to_json_text(*bag)); });
    }
  });
  f.end_struct();
}

namespace {

// The pretty form nests each step one level deeper; it is drawn by recursion only for paths
// this short, longer ones print their one-line form.
constexpr uint32_t kPrettyStepNesting = 64;

void debug_start_step(DebugFmt& f, const NodeRef& node) {
  f.begin_struct("Start");
  f.field("node", [&](DebugFmt& g) { node.debug(g); });
  f.end_struct();
}

void debug_step_nested(DebugFmt& f, const Step& step) {
  // Recurses once per edge, so the caller must limit the length; Step::debug does so with
  // kPrettyStepNesting.
  if (step.is_start()) {
    debug_start_step(f, step.node());
    return;
  }
  f.begin_struct("Step");
  f.field("parent", [&](DebugFmt& g) { debug_step_nested(g, *step.parent()); });
  f.field("edge", [&](DebugFmt& g) { step.edge().debug(g); });
  f.field("forward", [&](DebugFmt& g) { g.boolean(step.forward()); });
  f.field("node", [&](DebugFmt& g) { step.node().debug(g); });
  f.field("len", [&](DebugFmt& g) { g.number(uint64_t{step.len()}); });
  f.end_struct();
}

// The one-line form of the same nesting, without recursion: every opening on the way to the
// start, the start, then each step's remaining fields and its closing, first step first.
void debug_step_compact(DebugFmt& f, const Step& last) {
  std::vector<const Step*> chain;
  chain.reserve(static_cast<size_t>(last.len()));
  const Step* step = &last;
  while (!step->is_start()) {
    chain.push_back(step);
    // The names and order of the fields written here and below repeat debug_step_nested by hand; a
    // field changed in one must be changed in the other.
    f.text("Step { parent: ");
    step = step->parent().get();
  }
  debug_start_step(f, step->node());
  // The chain was gathered last step first, so the reverse walk closes the innermost record first.
  // With two edges, two openings precede the start, then the fields of len 1 and those of len 2
  // follow.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const Step& current = **it;
    f.text(", edge: ");
    current.edge().debug(f);
    f.text(", forward: ");
    f.boolean(current.forward());
    f.text(", node: ");
    current.node().debug(f);
    f.text(", len: ");
    f.number(uint64_t{current.len()});
    f.text(" }");
  }
}

}  // namespace

void Step::debug(DebugFmt& f) const {
  if (!f.pretty()) {
    debug_step_compact(f, *this);
  } else if (len_ <= kPrettyStepNesting) {
    // A path of 64 edges is still nested; one of 65 takes the branch below.
    debug_step_nested(f, *this);
  } else {
    std::string line;
    // A formatter of its own, writing to a local string, keeps the pretty state of f out of the
    // edges and nodes inside the line.
    DebugFmt compact(line);
    debug_step_compact(compact, *this);
    f.text(line);
  }
}

void PathRef::debug(DebugFmt& f) const {
  f.tuple("PathRef", [&](DebugFmt& g) { last->debug(g); });
}

void ListRef::debug(DebugFmt& f) const {
  f.begin_struct("ListRef");
  f.field("items", [&](DebugFmt& g) {
    // Items that are lists come back here through GqlValue::debug; the nesting limit checked in
    // GqlValue::list bounds that recursion.
    g.list(body->items, [](DebugFmt& h, const GqlValue& item) { item.debug(h); });
  });
  f.field("elem", [&](DebugFmt& g) { body->elem.debug(g); });
  f.end_struct();
}

void GqlValue::debug(DebugFmt& f) const {
  // Each case uses only the accessor of its own kind, since std::get throws on any other
  // alternative.
  switch (kind()) {
    case Kind::Null:
      f.text("Null");
      return;
    case Kind::Bool:
      f.tuple("Bool", [&](DebugFmt& g) { g.boolean(as_bool()); });
      return;
    case Kind::Int:
      f.tuple("Int", [&](DebugFmt& g) { g.number(as_int()); });
      return;
    case Kind::Float:
      f.tuple("Float", [&](DebugFmt& g) { g.real(as_float()); });
      return;
    case Kind::Text:
      f.tuple("Text", [&](DebugFmt& g) { g.quoted(as_text()); });
      return;
    case Kind::Json:
      // The JSON text goes out as it is, while Text above is quoted, so the string abc prints as
      // Text("abc").
      f.tuple("Json", [&](DebugFmt& g) { g.text(to_json_text(as_json())); });
      return;
    case Kind::Vector:
      f.tuple("Vector", [&](DebugFmt& g) {
        g.list(*std::get<6>(payload_),
               [](DebugFmt& h, float lane) { h.real(static_cast<double>(lane)); });
      });
      return;
    case Kind::Geo:
      f.tuple("Geo", [&](DebugFmt& g) { g.text(to_json_text(as_geo())); });
      return;
    case Kind::Bytes:
      f.tuple("Bytes", [&](DebugFmt& g) {
        g.list(*std::get<8>(payload_), [](DebugFmt& h, uint8_t byte) { h.number(uint64_t{byte}); });
      });
      return;
    case Kind::Node:
      f.tuple("Node", [&](DebugFmt& g) { as_node().debug(g); });
      return;
    case Kind::Edge:
      f.tuple("Edge", [&](DebugFmt& g) { as_edge().debug(g); });
      return;
    case Kind::Path:
      f.tuple("Path", [&](DebugFmt& g) { as_path().debug(g); });
      return;
    case Kind::List:
      f.tuple("List", [&](DebugFmt& g) { as_list().debug(g); });
      return;
  }
}

}  // namespace zorvial::engine
