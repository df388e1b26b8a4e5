/*
 * Converts a collection's catalog descriptor to and from its stored payload, and writes it to the
 * store. The encoder derives a flags byte from the optional parts that are present, then appends
 * those parts in a fixed order. The decoder reads the same order back through one cursor, so a
 * change on either side needs the matching change on the other. A write encodes and wraps the
 * descriptor before it puts the replicated copies, and refreshes the database's descriptor slot
 * last. The encoder's own refusals are InvalidInput, the decoder's own are Corrupt, and both apply
 * the same schema name check.
 */
#include "core/engine/src/catalog/collections/catalog_descriptor.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/catalog/graph/edge_table_binding.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

namespace {

namespace flag {
constexpr uint8_t kTimestamps = 0x01;
constexpr uint8_t kDropping = 0x02;
constexpr uint8_t kDeclaredTypes = 0x04;
constexpr uint8_t kColumnRules = 0x08;
constexpr uint8_t kSchema = 0x10;
constexpr uint8_t kBinding = 0x20;
// Any of these bits switches the name from raw text to the length-prefixed form, on both the
// encoding and the decoding side.
constexpr uint8_t kSections = kDeclaredTypes | kColumnRules | kSchema | kBinding;
// Bits 6 and 7 are never set.
constexpr uint8_t kLimit = 0x40;
}  // namespace flag

// Rule byte of a column rule.
constexpr uint8_t kRuleNotNull = 0x01;
constexpr uint8_t kRuleGenerator = 0x02;
constexpr uint8_t kRuleRowKey = 0x04;

constexpr size_t kFixedSize = 9;
// The 9 fixed bytes plus phase (1), mode (1) and the removed-entries count (8) make 19, the offset
// where the name part of a dropping record begins.
constexpr size_t kDropFixedSize = 19;
// Section counts are stored as u16, so this is the largest count a section can announce.
constexpr size_t kMaxEntries = 65535;
constexpr size_t kMaxText = 255;
constexpr size_t kMaxSchema = 63;
// One more than the highest DropPhase value. The decoder compares the phase byte with it before
// casting, so a phase added to the enum needs this raised too.
constexpr uint8_t kDropPhaseCount = 5;

void push_raw_text(std::vector<uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

// The caller must have bounded the text to 255 bytes: the cast keeps the low 8 bits, so 256 bytes
// would be announced as 0 and every later read would be misplaced.
void push_u8_text(std::vector<uint8_t>& out, std::string_view text) {
  out.push_back(static_cast<uint8_t>(text.size()));
  push_raw_text(out, text);
}

// Empty text is refused because the decoders treat a zero length for these entries as corruption.
bool text_fits(std::string_view text) { return !text.empty() && text.size() <= kMaxText; }

Result<void> encode_declared_types(const std::vector<DeclaredType>& types,
                                   std::vector<uint8_t>& out) {
  // Checked before the cast below, which would turn 65536 entries into a count of 0.
  if (types.size() > kMaxEntries)
    return std::unexpected(Error::invalid_input("at most 65535 declared column types"));
  kernel::push_be<uint16_t>(out, static_cast<uint16_t>(types.size()));
  for (const DeclaredType& entry : types) {
    // A refusal here leaves the count and earlier entries in `out`; encode_catalog_descriptor then
    // returns the error and drops its buffer.
    if (!text_fits(entry.field) || !text_fits(entry.type)) {
      return std::unexpected(Error::invalid_input("declared column type entries are 1..255 bytes"));
    }
    push_u8_text(out, entry.field);
    push_u8_text(out, entry.type);
  }
  return {};
}

Result<void> encode_column_rules(const std::vector<ColumnRule>& rules, std::vector<uint8_t>& out) {
  if (rules.size() > kMaxEntries)
    return std::unexpected(Error::invalid_input("at most 65535 column rules"));
  kernel::push_be<uint16_t>(out, static_cast<uint16_t>(rules.size()));
  for (const ColumnRule& rule : rules) {
    if (!text_fits(rule.field))
      return std::unexpected(Error::invalid_input("a column rule names a field of 1..255 bytes"));
    // Such a rule would encode as rule byte 0, which decode_column_rule rejects, so the record
    // could be written but not read back.
    if (!rule.generator && !rule.not_null && !rule.row_key) {
      return std::unexpected(Error::invalid_input("the column rule for `" + rule.field +
                                                  "` sets neither a DEFAULT nor NOT NULL"));
    }
    push_u8_text(out, rule.field);
    // Example: a NOT NULL column with a generator gives 0x02 | 0x01 = 0x03, and the generator's
    // kind byte follows.
    out.push_back(static_cast<uint8_t>((rule.generator ? kRuleGenerator : 0) |
                                       (rule.not_null ? kRuleNotNull : 0) |
                                       (rule.row_key ? kRuleRowKey : 0)));
    if (!rule.generator) continue;
    out.push_back(static_cast<uint8_t>(rule.generator->kind));
    // Uuid5 is the one kind with parameters; for the others the entry ends at the kind byte.
    if (rule.generator->kind != DefaultGenerator::Kind::Uuid5) continue;
    // Only the upper bound is checked: an empty uuid5 name is allowed, and the decoder accepts
    // length 0 here as well.
    if (rule.generator->name.size() > kMaxText) {
      return std::unexpected(Error::invalid_input("a uuid5 name is at most 255 bytes"));
    }
    out.insert(out.end(), rule.generator->namespace_bytes.begin(),
               rule.generator->namespace_bytes.end());
    push_u8_text(out, rule.generator->name);
  }
  return {};
}

Result<uint16_t> take_count(PayloadCursor& cursor) { return cursor.take_u16(); }

Result<std::vector<DeclaredType>> decode_declared_types(PayloadCursor& cursor) {
  uint16_t count = ZV_TRY(take_count(cursor));
  std::vector<DeclaredType> types;
  // The u16 count caps this reservation at 65535 entries, even when the count itself is damaged.
  types.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    DeclaredType entry;
    uint8_t field_length = ZV_TRY(cursor.take_u8());
    if (field_length == 0) return std::unexpected(Error::corrupt("catalog declared type entry"));
    entry.field = ZV_TRY(cursor.take_text(field_length));
    uint8_t type_length = ZV_TRY(cursor.take_u8());
    if (type_length == 0) return std::unexpected(Error::corrupt("catalog declared type entry"));
    entry.type = ZV_TRY(cursor.take_text(type_length));
    types.push_back(std::move(entry));
  }
  return types;
}

}  // namespace

const char* drop_phase_name(DropPhase phase) {
  switch (phase) {
    case DropPhase::Indexes:
      return "indexes";
    case DropPhase::VectorSidecars:
      return "vector sidecars";
    case DropPhase::Rows:
      return "rows";
    case DropPhase::ExternalKeyMappings:
      return "external-key mappings";
    case DropPhase::Descriptor:
      return "descriptor";
  }
  // Reached only by a value outside the enum, since each listed case returns; the decoder's phase
  // check keeps such values out of decoded descriptors.
  kernel::panic("a drop phase is one of the five phases");
}

Result<void> check_schema_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxSchema) {
    return std::unexpected(Error::invalid_input("a schema name must contain 1..63 UTF-8 bytes"));
  }
  // Lower-casing works on a copy, so the refusal quotes the name as given. Only ASCII letters
  // change; the bytes of multi-byte UTF-8 characters pass through.
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Example: `PG_Temp` becomes `pg_temp` and is refused, while `pgdata` lacks the underscore and
  // passes.
  if (lower == "public" || lower == "information_schema" || lower.starts_with("pg_")) {
    return std::unexpected(Error::invalid_input(
        "unacceptable schema name `" + std::string(name) +
        "`: `public`, `information_schema` and the `pg_` prefix are reserved"));
  }
  return {};
}

Result<std::vector<uint8_t>> encode_catalog_descriptor(const CatalogDescriptor& descriptor) {
  // The flags come from what is present, so an empty list gets no section at all. Example:
  // timestamps and a schema give 0x01 | 0x10 = 0x11.
  uint8_t flags = 0;
  if (descriptor.timestamps) flags |= flag::kTimestamps;
  if (descriptor.drop) flags |= flag::kDropping;
  if (!descriptor.declared_types.empty()) flags |= flag::kDeclaredTypes;
  if (!descriptor.column_rules.empty()) flags |= flag::kColumnRules;
  if (descriptor.schema) flags |= flag::kSchema;
  if (descriptor.binding) flags |= flag::kBinding;

  std::vector<uint8_t> out;
  kernel::push_be<uint32_t>(out, descriptor.collection.value);
  kernel::push_be<uint32_t>(out, descriptor.layout_id);
  out.push_back(flags);
  // The drop state sits before the name, at fixed offsets, so it does not depend on the name's
  // form.
  if (descriptor.drop) {
    out.push_back(static_cast<uint8_t>(descriptor.drop->phase));
    out.push_back(static_cast<uint8_t>(descriptor.drop->mode));
    kernel::push_be<uint64_t>(out, descriptor.drop->entries_removed);
  }
  // With nothing after it the name needs no length: the payload's end marks its end.
  if ((flags & flag::kSections) == 0) {
    push_raw_text(out, descriptor.name);
    return out;
  }
  kernel::push_be<uint16_t>(out, static_cast<uint16_t>(descriptor.name.size()));
  push_raw_text(out, descriptor.name);
  // The sections carry no tags of their own. The flags and this order are all the decoder has to
  // tell them apart.
  if (flags & flag::kDeclaredTypes) ZV_TRY(encode_declared_types(descriptor.declared_types, out));
  if (flags & flag::kColumnRules) ZV_TRY(encode_column_rules(descriptor.column_rules, out));
  if (descriptor.schema) {
    ZV_TRY(check_schema_name(*descriptor.schema));
    push_u8_text(out, *descriptor.schema);
  }
  if (descriptor.binding) ZV_TRY(encode_edge_table_binding(*descriptor.binding, out));
  return out;
}

Result<void> write_catalog_descriptor(Database& db, const CatalogDescriptor& descriptor) {
  // Encoding and wrapping both finish before the first put, so a descriptor that cannot be encoded
  // changes nothing in the store.
  std::vector<uint8_t> payload = ZV_TRY(encode_catalog_descriptor(descriptor));
  std::vector<uint8_t> record = ZV_TRY(encode_metadata_record(
      kCatalogDescriptorMagic, kernel::Bytes(payload.data(), payload.size())));
  CollectionId id = descriptor.collection;
  ZV_TRY(write_replicated(
      db, [id](uint8_t copy) { return collection_replica_key(kCatalogDescriptorTag, id, copy); },
      kernel::Bytes(record.data(), record.size())));
  // Reached only when the replicated write succeeded, so a failed write does not put an unstored
  // descriptor in the slot.
  db.descriptor_slot().set(descriptor);
  return {};
}

// Reads one entry in the order encode_column_rules writes it, leaving the cursor at the next
// entry; how many bytes it takes depends on the rule byte and the kind.
Result<ColumnRule> decode_column_rule(PayloadCursor& cursor) {
  ColumnRule rule;
  uint8_t field_length = ZV_TRY(cursor.take_u8());
  if (field_length == 0) return std::unexpected(Error::corrupt("catalog column rule entry"));
  rule.field = ZV_TRY(cursor.take_text(field_length));
  uint8_t rule_byte = ZV_TRY(cursor.take_u8());
  // The three known bits add up to 7, so a byte of 8 or more carries a bit this decoder does not
  // know.
  if (rule_byte > (kRuleNotNull | kRuleGenerator | kRuleRowKey))
    return std::unexpected(Error::corrupt("catalog column rule entry"));
  if (rule_byte == 0) return std::unexpected(Error::corrupt("catalog column rule decides nothing"));
  rule.not_null = (rule_byte & kRuleNotNull) != 0;
  rule.row_key = (rule_byte & kRuleRowKey) != 0;
  if (rule_byte & kRuleGenerator) {
    uint8_t kind = ZV_TRY(cursor.take_u8());
    // Checked before the cast, so the switch over kinds in apply_column_rules sees only values 1
    // to 4 from stored rules.
    if (kind < 1 || kind > 4)
      return std::unexpected(Error::corrupt("catalog column rule generator"));
    DefaultGenerator generator;
    generator.kind = static_cast<DefaultGenerator::Kind>(kind);
    if (generator.kind == DefaultGenerator::Kind::Uuid5) {
      kernel::Bytes space = ZV_TRY(cursor.take_bytes(generator.namespace_bytes.size()));
      std::copy(space.begin(), space.end(), generator.namespace_bytes.begin());
      uint8_t name_length = ZV_TRY(cursor.take_u8());
      generator.name = ZV_TRY(cursor.take_text(name_length));
    }
    rule.generator = std::move(generator);
  }
  return rule;
}

Result<CatalogDescriptor> decode_catalog_descriptor(kernel::Bytes record) {
  kernel::Bytes payload = ZV_TRY(decode_metadata_record(record, kCatalogDescriptorMagic));
  // The smallest payload is 9 fixed bytes and a one-byte name. The size test must come first, as
  // it makes reading the flags at offset 8 valid.
  if (payload.size() < 10 || payload[8] >= flag::kLimit)
    return std::unexpected(Error::corrupt("catalog fields"));
  CatalogDescriptor descriptor;
  PayloadCursor cursor(payload);
  descriptor.collection = CollectionId{ZV_TRY(cursor.take_u32())};
  descriptor.layout_id = ZV_TRY(cursor.take_u32());
  uint8_t flags = ZV_TRY(cursor.take_u8());
  descriptor.timestamps = (flags & flag::kTimestamps) != 0;
  if (flags & flag::kDropping) {
    // Tested up front so that a record cut inside the drop state, or right before the name, is
    // reported as a drop tail and not as a cursor error.
    if (payload.size() < kDropFixedSize + 1)
      return std::unexpected(Error::corrupt("catalog drop tail"));
    uint8_t phase = ZV_TRY(cursor.take_u8());
    uint8_t mode = ZV_TRY(cursor.take_u8());
    if (phase >= kDropPhaseCount) return std::unexpected(Error::corrupt("catalog drop phase"));
    if (mode > static_cast<uint8_t>(DropMode::Cascade))
      return std::unexpected(Error::corrupt("catalog drop mode"));
    uint64_t removed = ZV_TRY(cursor.take_u64());
    descriptor.drop =
        DropState{removed, static_cast<DropPhase>(phase), static_cast<DropMode>(mode)};
  }
  if ((flags & flag::kSections) == 0) {
    // Takes everything left, so this branch needs no check for trailing bytes.
    descriptor.name = ZV_TRY(cursor.take_text(cursor.remaining()));
  } else {
    uint16_t name_length = ZV_TRY(cursor.take_u16());
    descriptor.name = ZV_TRY(cursor.take_text(name_length));
    if (flags & flag::kDeclaredTypes)
      descriptor.declared_types = ZV_TRY(decode_declared_types(cursor));
    if (flags & flag::kColumnRules) {
      uint16_t count = ZV_TRY(take_count(cursor));
      descriptor.column_rules.reserve(count);
      for (uint32_t i = 0; i < count; ++i)
        descriptor.column_rules.push_back(ZV_TRY(decode_column_rule(cursor)));
    }
    if (flags & flag::kSchema) {
      uint8_t schema_length = ZV_TRY(cursor.take_u8());
      std::string schema = ZV_TRY(cursor.take_text(schema_length));
      // The encoder applies the same check, so a stored name that fails it is damage; the
      // InvalidInput text is replaced by Corrupt.
      if (!check_schema_name(schema)) return std::unexpected(Error::corrupt("catalog schema tail"));
      descriptor.schema = std::move(schema);
    }
    if (flags & flag::kBinding) descriptor.binding = ZV_TRY(decode_edge_table_binding(cursor));
    if (!cursor.at_end()) return std::unexpected(Error::corrupt("catalog declared type tail"));
  }
  // Applies to both name forms. The u16 length could announce up to 65535 bytes, but a name past
  // 255 is refused here.
  if (descriptor.collection.value == 0 || descriptor.layout_id == 0 ||
      !text_fits(descriptor.name)) {
    return std::unexpected(Error::corrupt("catalog domain"));
  }
  return descriptor;
}

}  // namespace zorvial::engine
