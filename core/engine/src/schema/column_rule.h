// Column rules of a collection: a DEFAULT generator, NOT NULL, the row's key, or several, per
// field; and the SQL type texts the columns were declared with. Stored in the catalog
// descriptor; applied to documents when rows are written.
//
// (1) A rule decides something: it has a generator, NOT NULL or the row's key.
// (2) Generator kinds are a closed set with the stored codes 1 now(), 2 uuid4(), 3 uuid5(), 4
// ulid().
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace zorvial::engine {

struct DefaultGenerator {
  enum class Kind : uint8_t { Now = 1, Uuid4 = 2, Uuid5 = 3, Ulid = 4 };
  Kind kind = Kind::Now;
  std::array<uint8_t, 16> namespace_bytes{};  // Uuid5 only
  std::string name;                           // Uuid5 only, 0..255 bytes

  bool operator==(const DefaultGenerator& o) const {
    return kind == o.kind &&
           (kind != Kind::Uuid5 || (namespace_bytes == o.namespace_bytes && name == o.name));
  }
  // "DEFAULT " and default_generator_sql: "DEFAULT uuid5('6ba7b810-...', 'name')".
  std::string text() const;
};

struct ColumnRule {
  std::string field;
  std::optional<DefaultGenerator> generator;
  bool not_null = false;
  // The field holds the row's external key (a TEXT PRIMARY KEY column): every write fills it
  // with the key and refuses a value that differs from the key.
  bool row_key = false;
  bool operator==(const ColumnRule&) const = default;
};

struct DeclaredType {
  std::string field;
  std::string type;
  bool operator==(const DeclaredType&) const = default;
};

}  // namespace zorvial::engine

namespace zorvial::engine {

// The 36-character text form of a UUID: lowercase hexadecimal in groups of 8-4-4-4-12 digits.
std::string format_uuid(const std::array<uint8_t, 16>& bytes);
// Appends two lowercase hexadecimal digits per byte.
void push_hex_bytes(const uint8_t* bytes, size_t n, std::string& out);

// The generator as SQL that reads back as the same generator: "now()", "uuid4()", "ulid()", and
// "uuid5('{namespace}', '{name}')" with the namespace in its 36-character form and every `'` of
// the name doubled, so a quote in the name cannot end the literal.
std::string default_generator_sql(const DefaultGenerator& generator);

}  // namespace zorvial::engine
