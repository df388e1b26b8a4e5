/*
 * Estimates the memory that GQL values hold, from fixed constants and payload lengths and not from
 * allocator sizes. value_bytes recurses through lists and passes one seen set down, so that steps
 * shared between paths count once. The entry points for a whole value or row start a fresh set and
 * add the slots themselves.
 */
#include "core/engine/src/query/gql/value/value_bytes.h"

namespace zorvial::engine {

namespace {

constexpr uint64_t kPayloadHeaderBytes = 16;
constexpr uint64_t kJsonValueBytes = 32;
constexpr uint64_t kJsonMemberBytes = 24;

// Unlike path steps, a bag shared by several edge values is counted again for each of them.
uint64_t bag_bytes(const EdgeRef& edge) {
  return edge.bag == nullptr ? 0 : kPayloadHeaderBytes + json_bytes(*edge.bag);
}

// From the last step towards the start, stopping at the first step already counted.
uint64_t path_steps_bytes(const PathRef& path, SeenSteps& seen) {
  uint64_t total = 0;
  const Step* step = path.last.get();
  // A step already in the set had its ancestors counted by the same walk, so stopping is exact.
  // Without bags, a path of three edges has 4 steps and counts 448; a second path that extends it
  // by one edge adds only 112.
  while (seen.insert(step).second) {
    total += kStepBytes;
    if (step->is_start()) break;
    total += bag_bytes(step->edge());
    step = step->parent().get();
  }
  return total;
}

}  // namespace

// For {"a":"xy"} the object gives 32, its member 1 + 24 and the string 32 + 2, so 91 in all.
uint64_t json_bytes(const JsonValue& document) {
  uint64_t total = kJsonValueBytes;
  switch (document.kind()) {
    case JsonValue::Kind::String:
      total += document.as_string().size();
      break;
    case JsonValue::Kind::Array:
      for (const JsonValue& element : document.as_array()) total += json_bytes(element);
      break;
    case JsonValue::Kind::Object:
      for (const JsonMember& member : document.as_object()) {
        total += member.name.size() + kJsonMemberBytes + json_bytes(member.value);
      }
      break;
    default:
      break;
  }
  return total;
}

uint64_t value_bytes(const GqlValue& value, SeenSteps& seen) {
  switch (value.kind()) {
    case GqlValue::Kind::Null:
    case GqlValue::Kind::Bool:
    case GqlValue::Kind::Int:
    case GqlValue::Kind::Float:
    case GqlValue::Kind::Node:
      return 0;
    case GqlValue::Kind::Text:
      return kPayloadHeaderBytes + value.as_text().size();
    case GqlValue::Kind::Bytes:
      return kPayloadHeaderBytes + value.as_bytes().size();
    case GqlValue::Kind::Vector:
      return kPayloadHeaderBytes + 4 * uint64_t{value.as_vector().size()};
    case GqlValue::Kind::Json:
      return kPayloadHeaderBytes + json_bytes(value.as_json());
    case GqlValue::Kind::Geo:
      return kPayloadHeaderBytes + json_bytes(value.as_geo());
    case GqlValue::Kind::Edge:
      return bag_bytes(value.as_edge());
    case GqlValue::Kind::Path:
      return path_steps_bytes(value.as_path(), seen);
    case GqlValue::Kind::List: {
      const auto items = value.as_list().items();
      // The items' slots are counted here, so each item adds only what it holds outside its slot.
      // A list of two integers is 16 + 2 * 72 = 160.
      uint64_t total = kPayloadHeaderBytes + kSlotBytes * uint64_t{items.size()};
      for (const GqlValue& item : items) total += value_bytes(item, seen);
      return total;
    }
  }
  return 0;
}

uint64_t value_total_bytes(const GqlValue& value) {
  SeenSteps seen;
  return kSlotBytes + value_bytes(value, seen);
}

uint64_t row_bytes(std::span<const GqlValue> row) {
  SeenSteps seen;
  uint64_t total = 0;
  for (const GqlValue& slot : row) total += kSlotBytes + value_bytes(slot, seen);
  return total;
}

}  // namespace zorvial::engine
