/*
 * Implements the storage behind JsonValue and the ordered member list of JsonObject. Constructors
 * write a kind byte together with inline string bytes or an eight-byte payload, which load and
 * store move in and out of raw_. A move hands over all 16 bytes and leaves the source null, while
 * copy_from builds a second heap block, so each block has one owner and release frees it once.
 * JsonObject keeps a sorted vector, which its lookups search by halving and its insertions keep in
 * order.
 */
#include "core/engine/src/json/json.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

// One allocation: the byte length, then the bytes.
struct JsonValue::HeapString {
  size_t size;
  // The bytes start right behind the header, so this holds only for a HeapString placed by make,
  // which allocates room for both.
  char* data() { return reinterpret_cast<char*>(this + 1); }
  const char* data() const { return reinterpret_cast<const char*>(this + 1); }

  static HeapString* make(std::string_view s) {
    // No terminating zero is stored; size alone tells where the bytes end.
    void* block = ::operator new(sizeof(HeapString) + s.size());
    auto* h = new (block) HeapString{s.size()};
    std::memcpy(h->data(), s.data(), s.size());
    return h;
  }
  static void destroy(HeapString* h) { ::operator delete(h); }
};

template <class T>
T JsonValue::load() const {
  // Goes through memcpy because reading the byte array through a cast pointer would break the
  // aliasing rules. T must match what store last wrote.
  T v;
  std::memcpy(&v, raw_ + 8, sizeof v);
  return v;
}

template <class T>
void JsonValue::store(T v) {
  static_assert(sizeof(T) <= 8);
  std::memcpy(raw_ + 8, &v, sizeof v);
}

JsonValue::JsonValue(bool b) noexcept {
  set_kind(Kind::Bool);
  // Fills all eight payload bytes, since as_bool reads them back as a uint64_t.
  store<uint64_t>(b ? 1 : 0);
}

void JsonValue::init_int(int64_t v) {
  set_kind(Kind::Int);
  store(v);
}

void JsonValue::init_uint(uint64_t v) {
  // 9223372036854775807 (2^63-1) becomes Int and 9223372036854775808 stays UInt. Equality compares
  // kinds first, so 5 and 5u must both end up as Int.
  if (v <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    init_int(static_cast<int64_t>(v));
  } else {
    set_kind(Kind::UInt);
    store(v);
  }
}

JsonValue::JsonValue(double v) {
  ZV_ASSERT(std::isfinite(v), "a JSON float is finite");
  set_kind(Kind::Float);
  store(v);
}

JsonValue::JsonValue(std::string_view s) {
  set_kind(Kind::String);
  // A 14-byte string fills raw_[2..16) exactly; one of 15 bytes goes to the heap.
  if (s.size() <= kInlineCapacity) {
    raw_[1] = static_cast<unsigned char>(s.size());
    // An empty view may carry a null pointer, which memcpy must not be given.
    if (!s.empty()) std::memcpy(raw_ + 2, s.data(), s.size());
  } else {
    // The marker 0xFF cannot be mistaken for an inline length, which is at most 14.
    raw_[1] = kHeapString;
    store(HeapString::make(s));
  }
}

JsonValue::JsonValue(JsonArray a) {
  set_kind(Kind::Array);
  store(new JsonArray(std::move(a)));
}

JsonValue::JsonValue(JsonObject o) {
  set_kind(Kind::Object);
  store(new JsonObject(std::move(o)));
}

std::optional<JsonValue> JsonValue::finite(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  return JsonValue(v);
}

JsonValue JsonValue::array(std::initializer_list<JsonValue> items) {
  return JsonValue(JsonArray(items));
}

JsonValue JsonValue::object(std::initializer_list<std::pair<std::string_view, JsonValue>> members) {
  JsonObject o;
  // Elements of an initializer list are const, so each value is deep-copied here.
  for (const auto& [name, value] : members) o.insert_or_assign(name, value);
  return JsonValue(std::move(o));
}

JsonValue::JsonValue(const JsonValue& other) { copy_from(other); }

JsonValue::JsonValue(JsonValue&& other) noexcept {
  std::memcpy(raw_, other.raw_, sizeof raw_);
  // Without this, both destructors would free the same heap block.
  other.set_kind(Kind::Null);
}

JsonValue& JsonValue::operator=(const JsonValue& other) {
  if (this != &other) {
    // The copy is finished before the old content is released, so a failed allocation leaves this
    // value unchanged, and `other` may be nested inside it.
    JsonValue copy(other);
    *this = std::move(copy);
  }
  return *this;
}

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
  if (this != &other) {
    // Take the other's bytes first: `other` may be owned by this value (a member of it).
    unsigned char taken[sizeof raw_];
    std::memcpy(taken, other.raw_, sizeof raw_);
    // Must come before release: in v = std::move(v.as_array()[0]), release destroys that element
    // too, and it must no longer own the taken block.
    other.set_kind(Kind::Null);
    release();
    std::memcpy(raw_, taken, sizeof raw_);
  }
  return *this;
}

// Deleting an array or object runs the destructors of its elements, which call release in turn, so
// the recursion is as deep as the nesting.
void JsonValue::release() noexcept {
  switch (kind()) {
    case Kind::String:
      if (raw_[1] == kHeapString) HeapString::destroy(load<HeapString*>());
      break;
    case Kind::Array:
      delete load<JsonArray*>();
      break;
    case Kind::Object:
      delete load<JsonObject*>();
      break;
    default:
      break;
  }
  set_kind(Kind::Null);
}

// Overwrites raw_ without freeing anything, so it may run only on a value that owns no block yet.
// Scalars and inline strings fall through to the plain 16-byte copy.
void JsonValue::copy_from(const JsonValue& other) {
  switch (other.kind()) {
    case Kind::String:
      if (other.raw_[1] == kHeapString) {
        set_kind(Kind::String);
        raw_[1] = kHeapString;
        store(HeapString::make(other.as_string()));
        return;
      }
      break;
    case Kind::Array:
      set_kind(Kind::Array);
      store(new JsonArray(other.as_array()));
      return;
    case Kind::Object:
      set_kind(Kind::Object);
      store(new JsonObject(other.as_object()));
      return;
    default:
      break;
  }
  std::memcpy(raw_, other.raw_, sizeof raw_);
}

bool JsonValue::as_bool() const {
  ZV_ASSERT(is_bool(), "JSON value is a bool");
  return load<uint64_t>() != 0;
}

int64_t JsonValue::as_int() const {
  ZV_ASSERT(kind() == Kind::Int, "JSON value is a signed integer");
  return load<int64_t>();
}

uint64_t JsonValue::as_uint() const {
  ZV_ASSERT(kind() == Kind::UInt, "JSON value is an unsigned integer above 2^63-1");
  return load<uint64_t>();
}

double JsonValue::as_float() const {
  ZV_ASSERT(is_float(), "JSON value is a float");
  return load<double>();
}

// The view of an inline string points into this object itself, so it lasts only while this object
// stays in place and keeps the string.
std::string_view JsonValue::as_string() const {
  ZV_ASSERT(is_string(), "JSON value is a string");
  if (raw_[1] == kHeapString) {
    const HeapString* h = load<const HeapString*>();
    return {h->data(), h->size};
  }
  return {reinterpret_cast<const char*>(raw_ + 2), raw_[1]};
}

const JsonArray& JsonValue::as_array() const {
  ZV_ASSERT(is_array(), "JSON value is an array");
  return *load<const JsonArray*>();
}

JsonArray& JsonValue::as_array() {
  ZV_ASSERT(is_array(), "JSON value is an array");
  return *load<JsonArray*>();
}

const JsonObject& JsonValue::as_object() const {
  ZV_ASSERT(is_object(), "JSON value is an object");
  return *load<const JsonObject*>();
}

JsonObject& JsonValue::as_object() {
  ZV_ASSERT(is_object(), "JSON value is an object");
  return *load<JsonObject*>();
}

// A UInt is above 2^63-1 and never fits; a float answers nothing even when it is whole, such as
// 2.0.
std::optional<int64_t> JsonValue::to_i64() const {
  if (kind() == Kind::Int) return load<int64_t>();
  return std::nullopt;
}

std::optional<uint64_t> JsonValue::to_u64() const {
  if (kind() == Kind::UInt) return load<uint64_t>();
  if (kind() == Kind::Int && load<int64_t>() >= 0) return static_cast<uint64_t>(load<int64_t>());
  return std::nullopt;
}

std::optional<double> JsonValue::to_f64() const {
  switch (kind()) {
    case Kind::Int:
      return static_cast<double>(load<int64_t>());
    case Kind::UInt:
      // May round: 2^64-1 becomes 2^64.
      return static_cast<double>(load<uint64_t>());
    case Kind::Float:
      return load<double>();
    default:
      return std::nullopt;
  }
}

const JsonValue* JsonValue::find(std::string_view name) const {
  if (!is_object()) return nullptr;
  return as_object().find(name);
}

bool operator==(const JsonValue& a, const JsonValue& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case JsonValue::Kind::Null:
      return true;
    case JsonValue::Kind::Bool:
      return a.as_bool() == b.as_bool();
    case JsonValue::Kind::Int:
      return a.as_int() == b.as_int();
    case JsonValue::Kind::UInt:
      return a.as_uint() == b.as_uint();
    case JsonValue::Kind::Float:
      // Numeric comparison, so 0.0 equals -0.0 although their payload bits differ.
      return a.as_float() == b.as_float();
    case JsonValue::Kind::String:
      return a.as_string() == b.as_string();
    case JsonValue::Kind::Array:
      return a.as_array() == b.as_array();
    case JsonValue::Kind::Object:
      return a.as_object() == b.as_object();
  }
  return false;
}

// Finds the first member whose name is not below `name`; callers must still check for the end and
// for an exact match. Searching "b" among "a" and "c" lands on "c".
std::vector<JsonMember>::iterator JsonObject::lower_bound(std::string_view name) {
  return std::lower_bound(
      members_.begin(), members_.end(), name,
      [](const JsonMember& m, std::string_view n) { return std::string_view(m.name) < n; });
}

const JsonValue* JsonObject::find(std::string_view name) const {
  // The non-const overload only searches, so casting const away changes nothing.
  return const_cast<JsonObject*>(this)->find(name);
}

JsonValue* JsonObject::find(std::string_view name) {
  auto it = lower_bound(name);
  if (it == members_.end() || it->name != name) return nullptr;
  return &it->value;
}

JsonValue& JsonObject::insert_or_assign(std::string_view name, JsonValue value) {
  // Names arriving in ascending order are appended without a search.
  if (members_.empty() || std::string_view(members_.back().name) < name) {
    members_.push_back({std::string(name), std::move(value)});
    return members_.back().value;
  }
  auto it = lower_bound(name);
  if (it != members_.end() && it->name == name) {
    it->value = std::move(value);
    return it->value;
  }
  // Shifts the later members and may reallocate, so pointers from an earlier find can become
  // invalid.
  return members_.insert(it, JsonMember{std::string(name), std::move(value)})->value;
}

bool JsonObject::try_append(std::string_view name, JsonValue value) {
  // An equal name is refused as well, which lets a reader of sorted input detect duplicates.
  if (!members_.empty() && !(std::string_view(members_.back().name) < name)) return false;
  members_.push_back({std::string(name), std::move(value)});
  return true;
}

bool JsonObject::erase(std::string_view name) {
  auto it = lower_bound(name);
  if (it == members_.end() || it->name != name) return false;
  members_.erase(it);
  return true;
}

std::optional<JsonObject> JsonObject::from_members(std::vector<JsonMember> members) {
  auto by_name = [](const JsonMember& a, const JsonMember& b) { return a.name < b.name; };
  if (!std::is_sorted(members.begin(), members.end(), by_name)) {
    std::sort(members.begin(), members.end(), by_name);
  }
  // Sorting has put equal names side by side, so comparing neighbours finds every duplicate.
  for (size_t i = 1; i < members.size(); ++i) {
    if (members[i - 1].name == members[i].name) return std::nullopt;
  }
  JsonObject o;
  o.members_ = std::move(members);
  return o;
}

}  // namespace zorvial::engine
