/*
 * Renders default generators as SQL text, with the hex and UUID helpers building the namespace
 * argument of uuid5.
 */
#include "core/engine/src/schema/column_rule.h"

namespace zorvial::engine {

void push_hex_bytes(const uint8_t* bytes, size_t n, std::string& out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < n; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0x0F]);
  }
}

std::string format_uuid(const std::array<uint8_t, 16>& bytes) {
  std::string out;
  out.reserve(36);
  // Byte offsets of the group starts, closed by the end offset 16: offsets 4 and 6 bound 2 bytes,
  // hence 4 digits. Five groups give 32 digits and 4 hyphens, the 36 reserved.
  static constexpr size_t kGroups[] = {0, 4, 6, 8, 10, 16};
  for (size_t g = 0; g + 1 < std::size(kGroups); ++g) {
    if (g > 0) out.push_back('-');
    push_hex_bytes(bytes.data() + kGroups[g], kGroups[g + 1] - kGroups[g], out);
  }
  return out;
}

std::string default_generator_sql(const DefaultGenerator& generator) {
  using Kind = DefaultGenerator::Kind;
  switch (generator.kind) {
    case Kind::Now:
      return "now()";
    case Kind::Uuid4:
      return "uuid4()";
    case Kind::Uuid5: {
      std::string out = "uuid5('" + format_uuid(generator.namespace_bytes) + "', '";
      for (char c : generator.name) {
        // The name it's comes out as it''s; other bytes, backslashes included, pass unchanged.
        if (c == '\'') out.push_back('\'');
        out.push_back(c);
      }
      out += "')";
      return out;
    }
    case Kind::Ulid:
      return "ulid()";
  }
  // Reached only when kind holds a value outside the four enumerators.
  return {};
}

std::string DefaultGenerator::text() const { return "DEFAULT " + default_generator_sql(*this); }

}  // namespace zorvial::engine
