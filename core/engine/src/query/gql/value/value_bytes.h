// The memory measure of GQL values, by which operators hold what they keep against the
// statement's sort_bytes and list_bytes.
//
// A row slot counts 72 bytes; value_bytes adds what a value holds outside its slot: 16 + the
// length of a text or byte string, 16 + 4 per vector lane, 16 + json_bytes of a document, an
// edge's bag as a document (nothing without one), 112 per path step (and its bag) not yet in
// the seen set, and for a list 16 + 72 per item + the items' own value_bytes. json_bytes is 32
// per JSON value, plus a string's length, plus per object member its name's length + 24.
// Shared path prefixes count once per seen set, so once per row.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_set>

#include "core/engine/src/json/json.h"
#include "core/engine/src/query/gql/value/gql_value.h"

namespace zorvial::engine {

inline constexpr uint64_t kSlotBytes = 72;
inline constexpr uint64_t kStepBytes = 112;

// The path steps one measure has counted.
using SeenSteps = std::unordered_set<const Step*>;

uint64_t json_bytes(const JsonValue& document);
uint64_t value_bytes(const GqlValue& value, SeenSteps& seen);
// 72 + value_bytes, with a fresh seen set.
uint64_t value_total_bytes(const GqlValue& value);
// The sum over the slots of 72 + value_bytes, one seen set for the whole row.
uint64_t row_bytes(std::span<const GqlValue> row);

}  // namespace zorvial::engine
