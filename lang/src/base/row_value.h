// These files: the values of SQL answer rows and what turns them into text: RowValue (this
// file), the argument conversions of the row functions (row_arg.h), the bytes-as-text form
// (bytea_hex.h) and the text and size of geometry output (geometry_text.h).
//
// RowValue: one cell of a row that the language layer builds or evaluates, one of eight kinds
// in this fixed order: Missing (the row has no value there), Null (SQL NULL), Bool, Int
// (signed 64-bit; also every timestamp, date and interval, in microseconds), Float (64-bit),
// Text (owned UTF-8; also every byte string, as bytea_hex writes it), Json (an owned JSON
// value), Id (a row identity). Missing and Null both count as null. A value owns its payload
// and is copied deeply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/json/json.h"

namespace zorvial::lang {

struct RowValue {
 public:
  enum class Kind : uint8_t { Missing, Null, Bool, Int, Float, Text, Json, Id };

  RowValue() = default;  // Missing
  static RowValue missing() { return RowValue(); }
  static RowValue null() { return RowValue(std::in_place_index<1>); }
  static RowValue boolean(bool value) { return RowValue(std::in_place_index<2>, value); }
  static RowValue integer(int64_t value) { return RowValue(std::in_place_index<3>, value); }
  static RowValue real(double value) { return RowValue(std::in_place_index<4>, value); }
  static RowValue text(std::string value) {
    return RowValue(std::in_place_index<5>, std::move(value));
  }
  static RowValue json(engine::JsonValue value) {
    return RowValue(std::in_place_index<6>, std::move(value));
  }
  static RowValue id(engine::EntityId value) { return RowValue(std::in_place_index<7>, value); }

  Kind kind() const { return static_cast<Kind>(payload_.index()); }
  // Missing or Null.
  bool is_null() const { return payload_.index() <= 1; }

  // REQUIRES: the kind named by the accessor.
  bool as_bool() const { return std::get<2>(payload_); }
  int64_t as_int() const { return std::get<3>(payload_); }
  double as_float() const { return std::get<4>(payload_); }
  const std::string& as_text() const { return std::get<5>(payload_); }
  const engine::JsonValue& as_json() const { return std::get<6>(payload_); }
  engine::EntityId as_id() const { return std::get<7>(payload_); }

  // The description messages give a value: the kind's name and its payload in parentheses:
  // Missing, Null, Bool(true), Int(3), Float(1.0) (shortest round-trip digits, always with a
  // fraction or an exponent; NaN, inf, -inf), Text("a\"b") (quoted and escaped),
  // Id(EntityId { collection: CollectionId(3), sequence: 7 }) (the identity's debug form), and
  // Json(...) around the JSON value's own description: Null, Bool(true), Number(1),
  // Number(2.5), String("x"), Array [1 item, ...] or Object { "key": value, ... }.
  std::string describe() const;

  // Kind first, then contents (floats by ==, so a NaN equals nothing).
  friend bool operator==(const RowValue& a, const RowValue& b) { return a.payload_ == b.payload_; }

 private:
  struct MissingTag {
    bool operator==(const MissingTag&) const = default;
  };
  struct NullTag {
    bool operator==(const NullTag&) const = default;
  };
  using Payload = std::variant<MissingTag, NullTag, bool, int64_t, double, std::string,
                               engine::JsonValue, engine::EntityId>;

  // Built in place: moving a temporary variant trips a false maybe-uninitialized warning.
  template <size_t I, class... Args>
  explicit RowValue(std::in_place_index_t<I> index, Args&&... args)
      : payload_(index, std::forward<Args>(args)...) {}

  Payload payload_;
};

}  // namespace zorvial::lang
