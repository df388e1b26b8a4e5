// This folder: the JSON value model (this file) and JSON text (json_text.h): the strict reader,
// over simdjson, and the compact writer.
//
// JsonValue: the engine's one JSON value, used for rows, arguments, answers and stored JSON.
//
// A value is null, a bool, an integer, a finite float, a string, an array or an object.
// (1) Integers are kept apart from floats: 2 is an integer, 2.0 a float, and they are unequal.
// (2) An integer in -2^63..2^63-1 is always Kind::Int; only 2^63..2^64-1 is Kind::UInt, so one
//     number has one representation and equality is plain comparison.
// (3) A float is finite; constructing one from an infinity or a NaN is a panic (callers that
//     may meet one check first, e.g. with JsonValue::finite).
// (4) An object's members are unique and ordered by the bytes of their names (a proper prefix
//     first); JsonObject keeps that order on every insertion.
// (5) Strings hold UTF-8 (REQUIRES on construction; the text and binary readers check it).
//
// A JsonValue is 16 bytes. Strings of up to 14 bytes are held inline; longer strings, arrays
// and objects live in one heap block the value owns. Moving is a 16-byte copy; copying is deep.
// Not thread-safe for concurrent mutation; concurrent reads of one value are fine.
#pragma once

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvial::engine {

class JsonValue;
class JsonObject;
using JsonArray = std::vector<JsonValue>;

class JsonValue {
 public:
  enum class Kind : uint8_t { Null, Bool, Int, UInt, Float, String, Array, Object };

  JsonValue() noexcept { set_kind(Kind::Null); }
  JsonValue(std::nullptr_t) noexcept : JsonValue() {}  // NOLINT
  JsonValue(bool b) noexcept;                          // NOLINT
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) JsonValue(T v)
  noexcept {  // NOLINT
    if constexpr (std::is_signed_v<T>) {
      init_int(static_cast<int64_t>(v));
    } else {
      init_uint(static_cast<uint64_t>(v));
    }
  }
  // REQUIRES: v is finite.
  JsonValue(double v);                                                 // NOLINT
  JsonValue(std::string_view s);                                       // NOLINT
  JsonValue(const char* s) : JsonValue(std::string_view(s)) {}         // NOLINT
  JsonValue(const std::string& s) : JsonValue(std::string_view(s)) {}  // NOLINT
  JsonValue(JsonArray a);                                              // NOLINT
  JsonValue(JsonObject o);                                             // NOLINT

  // The float v, or nothing when v is an infinity or a NaN.
  static std::optional<JsonValue> finite(double v);
  static JsonValue array(std::initializer_list<JsonValue> items);
  // Members in any order; a later duplicate name replaces the earlier one.
  static JsonValue object(std::initializer_list<std::pair<std::string_view, JsonValue>> members);

  JsonValue(const JsonValue& other);
  JsonValue(JsonValue&& other) noexcept;
  JsonValue& operator=(const JsonValue& other);
  JsonValue& operator=(JsonValue&& other) noexcept;
  ~JsonValue() { release(); }

  Kind kind() const { return static_cast<Kind>(raw_[0]); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_integer() const { return kind() == Kind::Int || kind() == Kind::UInt; }
  bool is_float() const { return kind() == Kind::Float; }
  bool is_number() const { return is_integer() || is_float(); }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  // REQUIRES: the kind named by the accessor.
  bool as_bool() const;
  int64_t as_int() const;    // Kind::Int
  uint64_t as_uint() const;  // Kind::UInt
  double as_float() const;   // Kind::Float
  std::string_view as_string() const;
  const JsonArray& as_array() const;
  JsonArray& as_array();
  const JsonObject& as_object() const;
  JsonObject& as_object();

  // Conversions that answer nothing when the value does not fit.
  std::optional<int64_t> to_i64() const;   // an integer in i64 range
  std::optional<uint64_t> to_u64() const;  // a non-negative integer
  std::optional<double> to_f64() const;    // any number, integers rounded to the nearest f64

  // The member named `name` of an object; nullptr when absent or when this is not an object.
  const JsonValue* find(std::string_view name) const;

  // Deep equality; an integer never equals a float.
  friend bool operator==(const JsonValue& a, const JsonValue& b);

 private:
  struct HeapString;

  static constexpr uint8_t kHeapString = 0xFF;
  static constexpr size_t kInlineCapacity = 14;

  void set_kind(Kind k) { raw_[0] = static_cast<unsigned char>(k); }
  void init_int(int64_t v);
  void init_uint(uint64_t v);
  template <class T>
  T load() const;
  template <class T>
  void store(T v);
  void release() noexcept;
  void copy_from(const JsonValue& other);

  // raw_[0]: the kind. Inline string: raw_[1] its length (0..14), raw_[2..] its bytes; heap
  // string: raw_[1] = kHeapString. Other kinds: the payload (bool, i64, u64, f64 or an owning
  // pointer) in raw_[8..16).
  alignas(8) unsigned char raw_[16];
};

struct JsonMember {
  std::string name;
  JsonValue value;
};

// The members of a JSON object, unique and ascending by the bytes of their names.
class JsonObject {
 public:
  JsonObject() = default;

  size_t size() const { return members_.size(); }
  bool empty() const { return members_.empty(); }
  void reserve(size_t n) { members_.reserve(n); }
  auto begin() const { return members_.cbegin(); }
  auto end() const { return members_.cend(); }
  const JsonMember& operator[](size_t i) const { return members_[i]; }

  const JsonValue* find(std::string_view name) const;
  JsonValue* find(std::string_view name);
  bool contains(std::string_view name) const { return find(name) != nullptr; }

  // Sets the member, replacing a value of the same name; answers the stored value.
  JsonValue& insert_or_assign(std::string_view name, JsonValue value);
  // Appends a member whose name is strictly above every present name (the fast path for
  // readers of already ordered input); answers false and changes nothing otherwise.
  [[nodiscard]] bool try_append(std::string_view name, JsonValue value);
  // Removes the member; answers whether one was there.
  bool erase(std::string_view name);

  // Builds an object from members in any order. Answers nothing when two share a name.
  static std::optional<JsonObject> from_members(std::vector<JsonMember> members);

  friend bool operator==(const JsonObject& a, const JsonObject& b) {
    return a.members_ == b.members_;
  }

 private:
  std::vector<JsonMember>::iterator lower_bound(std::string_view name);
  std::vector<JsonMember> members_;
};

inline bool operator==(const JsonMember& a, const JsonMember& b) {
  return a.name == b.name && a.value == b.value;
}

}  // namespace zorvial::engine
