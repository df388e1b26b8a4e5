/*
 * Writes JSON values as tagged bytes and reads them back in three ways: into a JsonValue tree,
 * straight into JSON text, or past the value without keeping it. Every value starts with a tag
 * byte that decides what follows; arrays and objects carry a count and then their elements,
 * handled by recursion one level deeper. The four functions share the tag table and the depth
 * limit, so a change to the format has to be made in all of them.
 */
#include "core/engine/src/records/binary_json.h"

#include <cstring>
#include <string_view>

#include "core/engine/src/json/json_text.h"
#include "core/kernel/src/base/str.h"

namespace zorvial::engine {

namespace {

// These numbers are the encoded bytes themselves, so renumbering one changes the meaning of data
// already written.
enum JsonTag : uint8_t {
  kTagNull = 0,
  kTagFalse = 1,
  kTagTrue = 2,
  kTagInt = 3,
  kTagBigUnsigned = 4,
  kTagFloat = 5,
  kTagString = 6,
  kTagArray = 7,
  kTagObject = 8,
};

// The length counts bytes, not characters, and comes first because the text has no terminator:
// "abc" is written as the length 3 and then three bytes.
void push_counted_text(std::vector<uint8_t>& out, std::string_view s) {
  push_varint(out, s.size());
  out.insert(out.end(), s.begin(), s.end());
}

}  // namespace

RecordResult<void> encode_json_value(const JsonValue& value, std::vector<uint8_t>& out,
                                     uint32_t depth) {
  // A value at exactly the maximum depth is still accepted, scalars included; the check also
  // bounds the recursion. On this or a nested error, out keeps the bytes appended so far, so the
  // caller must discard them.
  if (depth > kBinaryJsonMaxDepth) return std::unexpected(RecordError(record_text::kNestingLimit));
  switch (value.kind()) {
    case JsonValue::Kind::Null:
      out.push_back(kTagNull);
      break;
    case JsonValue::Kind::Bool:
      // The tag alone carries the boolean; no payload byte follows.
      out.push_back(value.as_bool() ? kTagTrue : kTagFalse);
      break;
    case JsonValue::Kind::Int:
      out.push_back(kTagInt);
      push_sized_int(out, value.as_int());
      break;
    case JsonValue::Kind::UInt:
      out.push_back(kTagBigUnsigned);
      push_varint(out, value.as_uint());
      break;
    case JsonValue::Kind::Float: {
      out.push_back(kTagFloat);
      // Floats take a fixed eight bytes, so they need no length in front.
      uint8_t bytes[8];
      kernel::store_le(bytes, value.as_float());
      out.insert(out.end(), bytes, bytes + 8);
      break;
    }
    case JsonValue::Kind::String:
      out.push_back(kTagString);
      push_counted_text(out, value.as_string());
      break;
    case JsonValue::Kind::Array: {
      const JsonArray& items = value.as_array();
      out.push_back(kTagArray);
      // The count stands in for an end marker: [true, null] becomes tag 7, the count 2, then tags
      // 2 and 0. An empty array is just the tag and a count of 0.
      push_varint(out, items.size());
      for (const JsonValue& item : items) ZV_TRY(encode_json_value(item, out, depth + 1));
      break;
    }
    case JsonValue::Kind::Object: {
      const JsonObject& members = value.as_object();
      out.push_back(kTagObject);
      push_varint(out, members.size());
      // Members go out in the object's own order without a check here. The readers below demand
      // strictly ascending names, so an encoding can be read back only if that order is ascending.
      for (const JsonMember& member : members) {
        push_counted_text(out, member.name);
        ZV_TRY(encode_json_value(member.value, out, depth + 1));
      }
      break;
    }
  }
  return {};
}

// Consumes one value from the reader and leaves whatever follows it unread, which is what lets the
// recursive calls pick up the next element. Whether trailing bytes are allowed is for the caller
// to decide.
RecordResult<JsonValue> decode_json_value(RecordReader& reader, uint32_t depth) {
  if (depth > kBinaryJsonMaxDepth) return std::unexpected(RecordError(record_text::kNestingLimit));
  uint8_t tag = ZV_TRY(reader.read_u8());
  switch (tag) {
    case kTagNull:
      return JsonValue();
    case kTagFalse:
      return JsonValue(false);
    case kTagTrue:
      return JsonValue(true);
    case kTagInt:
      return JsonValue(ZV_TRY(reader.read_sized_int()));
    case kTagBigUnsigned:
      return JsonValue(ZV_TRY(reader.read_varint()));
    case kTagFloat:
      return JsonValue(ZV_TRY(reader.read_f64()));
    case kTagString:
      return JsonValue(ZV_TRY(reader.read_str()));
    case kTagArray: {
      uint64_t count = ZV_TRY(reader.read_count());
      JsonArray items;
      items.reserve(static_cast<size_t>(count));
      for (uint64_t i = 0; i < count; ++i)
        items.push_back(ZV_TRY(decode_json_value(reader, depth + 1)));
      return JsonValue(std::move(items));
    }
    case kTagObject: {
      uint64_t count = ZV_TRY(reader.read_count());
      JsonObject members;
      members.reserve(static_cast<size_t>(count));
      for (uint64_t i = 0; i < count; ++i) {
        std::string_view key = ZV_TRY(reader.read_str());
        // Strictly less, so a repeated name fails as well as a misplaced one: "a" then "b" passes,
        // while "a" then "a" or "b" then "a" is refused before the member's value is decoded.
        if (!members.empty() && !(std::string_view(members[members.size() - 1].name) < key)) {
          return std::unexpected(RecordError(record_text::kUnorderedDuplicateKey));
        }
        JsonValue member = ZV_TRY(decode_json_value(reader, depth + 1));
        bool appended = members.try_append(key, std::move(member));
        (void)appended;  // the order was checked above
      }
      return JsonValue(std::move(members));
    }
    default:
      return std::unexpected(RecordError(record_text::kUnknownBinaryJsonTag));
  }
}

// Follows the same byte layout as decode_json_value but writes each piece as it is read, so no
// JsonValue tree is built. Text already put in out stays there when a later element fails; the
// caller must not use it then.
RecordResult<void> append_json_value_text(RecordReader& reader, uint32_t depth,
                                          JsonTextBuffer& out) {
  if (depth > kBinaryJsonMaxDepth) return std::unexpected(RecordError(record_text::kNestingLimit));
  uint8_t tag = ZV_TRY(reader.read_u8());
  switch (tag) {
    case kTagNull:
      out.put("null");
      return {};
    case kTagFalse:
      out.put("false");
      return {};
    case kTagTrue:
      out.put("true");
      return {};
    case kTagInt:
      out.put_int(ZV_TRY(reader.read_sized_int()));
      return {};
    case kTagBigUnsigned:
      // The same digits as the integer value decode_json_value builds, whichever kind it is.
      out.put_uint(ZV_TRY(reader.read_varint()));
      return {};
    case kTagFloat:
      out.put_float(ZV_TRY(reader.read_f64()));
      return {};
    case kTagString:
      out.put_string(ZV_TRY(reader.read_str()));
      return {};
    case kTagArray: {
      uint64_t count = ZV_TRY(reader.read_count());
      out.put('[');
      for (uint64_t i = 0; i < count; ++i) {
        // The comma goes before every item but the first, so an empty array gives [] and two items
        // give one comma.
        if (i > 0) out.put(',');
        ZV_TRY(append_json_value_text(reader, depth + 1, out));
      }
      out.put(']');
      return {};
    }
    case kTagObject: {
      uint64_t count = ZV_TRY(reader.read_count());
      out.put('{');
      // A view of the last name, not a copy: the bytes it points to must stay in place while the
      // member's value is read, until the next comparison.
      std::string_view previous;
      for (uint64_t i = 0; i < count; ++i) {
        std::string_view key = ZV_TRY(reader.read_str());
        // The test on i is needed because previous starts empty: an empty first name is not less
        // than itself and would be refused.
        if (i > 0 && !(previous < key))
          return std::unexpected(RecordError(record_text::kUnorderedDuplicateKey));
        previous = key;
        if (i > 0) out.put(',');
        out.put_string(key);
        out.put(':');
        ZV_TRY(append_json_value_text(reader, depth + 1, out));
      }
      out.put('}');
      return {};
    }
    default:
      return std::unexpected(RecordError(record_text::kUnknownBinaryJsonTag));
  }
}

// Arrays and objects store a count of elements but no byte length, so the end of a value can be
// found only by walking everything inside it. Nesting, tags and name order are therefore still
// checked on the way.
RecordResult<void> skip_json_value(RecordReader& reader, uint32_t depth) {
  if (depth > kBinaryJsonMaxDepth) return std::unexpected(RecordError(record_text::kNestingLimit));
  uint8_t tag = ZV_TRY(reader.read_u8());
  switch (tag) {
    case kTagNull:
    case kTagFalse:
    case kTagTrue:
      return {};
    case kTagInt:
      // The result is dropped; the read is made to move the reader past the payload and to report
      // a failure.
      ZV_TRY(reader.read_sized_int());
      return {};
    case kTagBigUnsigned:
      ZV_TRY(reader.read_varint());
      return {};
    case kTagFloat:
      ZV_TRY(reader.read_f64());
      return {};
    case kTagString:
      ZV_TRY(reader.read_str());
      return {};
    case kTagArray: {
      uint64_t count = ZV_TRY(reader.read_count());
      for (uint64_t i = 0; i < count; ++i) ZV_TRY(skip_json_value(reader, depth + 1));
      return {};
    }
    case kTagObject: {
      uint64_t count = ZV_TRY(reader.read_count());
      std::string_view previous;
      for (uint64_t i = 0; i < count; ++i) {
        std::string_view key = ZV_TRY(reader.read_str());
        // Same order rule as the other two readers, but the error text here is kUnorderedObject,
        // and an unknown tag below gives kUnknownJsonTag; code that compares texts must expect
        // both sets.
        if (i > 0 && !(previous < key))
          return std::unexpected(RecordError(record_text::kUnorderedObject));
        previous = key;
        ZV_TRY(skip_json_value(reader, depth + 1));
      }
      return {};
    }
    default:
      return std::unexpected(RecordError(record_text::kUnknownJsonTag));
  }
}

}  // namespace zorvial::engine
