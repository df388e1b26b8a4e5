/*
 * Turns index descriptors into their stored bytes and back, and reads and writes their copies. The
 * payload holds identity, family and version, the family's options, state and cursor, an optional
 * tree tail, name, field and an optional expression. The decoder expects exactly this layout, so
 * both sides have to change together. Writing wraps the payload in a metadata record and stores it
 * through write_replicated; reading first asks the registry record whether the index exists, then
 * decodes the copies.
 */
#include "core/engine/src/catalog/collections/index_record.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/store/page_wal_store.h"
#include "core/engine/src/unicode/utf8_check.h"
#include "core/kernel/src/base/str.h"

namespace zorvial::engine {

using kernel::Bytes;

namespace {

constexpr uint64_t kMaxDimension = 16384;
// A 2-byte tree id and a 4-byte root page.
constexpr size_t kTreeTailSize = 6;
// The options start after the id, collection, family code and version: 8 + 4 + 1 + 2 = 15.
constexpr size_t kOptionsOffset = 15;

// What the payload format fixes per family, in the in-memory order of IndexFamily.
struct FamilyFormat {
  const char* name;      // as the messages name the family
  size_t fixed_length;   // L: everything before the tree tail
  uint16_t max_version;  // accepted versions are 1..max_version
};

// Indexed by the enum value, which is the stored family code minus 1, so the order is part of the
// format. Each length is the 15 bytes before the options, the options, 1 state byte and 8 cursor
// bytes: scalar has 15 + 2 + 9 = 26, exact vector 15 + 4 for the dimension + 1 + 9 = 29. A change
// in an option array's length has to be repeated here.
constexpr FamilyFormat kFamilies[] = {
    {"scalar", 26, 4},       {"exact vector", 29, 1},     {"spatial point", 28, 2},
    {"text", 32, 1},         {"quantized vector", 30, 1}, {"spatial geometry", 29, 1},
    {"vamana graph", 34, 1},
};

const FamilyFormat& format_of(IndexFamily family) { return kFamilies[static_cast<size_t>(family)]; }

// The fixed option bytes after the dimension of each vector family, and of the families
// without a dimension.
constexpr uint8_t kExactVectorOptions[] = {0};
// The decoder compares these bytes one for one, so changing a value makes it refuse the family's
// records already stored.
constexpr uint8_t kQuantizedVectorOptions[] = {1, 0};
constexpr uint8_t kVamanaGraphOptions[] = {1, 1, 48, 0, 120, 0};
constexpr uint8_t kSpatialPointOptions[] = {16, 1, 1, 0};
constexpr uint8_t kTextOptions[] = {0, 1, 17, 0, 0, 0, 1, 0};
constexpr uint8_t kSpatialGeometryOptions[] = {12, 8, 0, 8, 0};

// Meant for the three vector families; any other value would get the vamana bytes, and the callers
// here pass none.
Bytes vector_options(IndexFamily f) {
  if (f == IndexFamily::ExactVector) return Bytes(kExactVectorOptions);
  if (f == IndexFamily::QuantizedVector) return Bytes(kQuantizedVectorOptions);
  return Bytes(kVamanaGraphOptions);
}

// On disk the scalar types are alphabetical: 1 bool, 2 int, 3 real, 4 text.
std::optional<uint8_t> scalar_type_code(Kind::Code code) {
  switch (code) {
    case Kind::Bool:
      return 1;
    case Kind::Int:
      return 2;
    case Kind::Real:
      return 3;
    case Kind::Text:
      return 4;
    default:
      return std::nullopt;
  }
}

// The reverse of scalar_type_code, at code minus 1: a stored 3 is found at index 2, Real.
constexpr Kind::Code kScalarKinds[] = {Kind::Bool, Kind::Int, Kind::Real, Kind::Text};

void push_bytes(std::vector<uint8_t>& out, Bytes bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

bool is_index_string(std::string_view text) {
  return !text.empty() && text.size() <= kMaxIndexString && !check_utf8(text);
}

void push_index_string(std::vector<uint8_t>& out, std::string_view text) {
  // The encoder checks each string with is_index_string before this, so its length fits the two
  // bytes: the name ab becomes 0, 2, a, b.
  kernel::push_be<uint16_t>(out, static_cast<uint16_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

std::unexpected<Error> unsupported(std::string why) {
  return std::unexpected(Error::unsupported(std::move(why)));
}

// The family's option bytes, checked against the kind and uniqueness they go with.
Result<void> encode_family_options(std::vector<uint8_t>& p, const IndexDescriptor& d) {
  const char* name = format_of(d.family).name;
  switch (d.family) {
    case IndexFamily::Scalar: {
      std::optional<uint8_t> type = scalar_type_code(d.kind.code);
      if (!type) return refuse("scalar index requires bool/int/real/text");
      p.push_back(*type);
      p.push_back(d.unique ? 1 : 0);
      return {};
    }
    case IndexFamily::ExactVector:
    case IndexFamily::QuantizedVector:
    case IndexFamily::VamanaGraph: {
      if (d.kind.code != Kind::Vector)
        return std::unexpected(
            Error::invalid_input(kernel::str_cat(name, " index requires a vector field")));
      // The limit also keeps the dimension within the 4 bytes written next. Only the scalar family
      // stores uniqueness, so here it is refused instead of being silently lost.
      if (d.kind.dimension == 0 || d.kind.dimension > kMaxDimension || d.unique)
        return std::unexpected(
            Error::invalid_input(kernel::str_cat("invalid ", name, " descriptor options")));
      kernel::push_be<uint32_t>(p, static_cast<uint32_t>(d.kind.dimension));
      push_bytes(p, vector_options(d.family));
      return {};
    }
    case IndexFamily::SpatialPoint:
      if (d.kind.code != Kind::Point || d.unique)
        return refuse("spatial point index requires a non-unique Point field");
      push_bytes(p, Bytes(kSpatialPointOptions));
      return {};
    case IndexFamily::Text:
      if (d.kind.code != Kind::Text || d.unique)
        return refuse("text index requires a non-unique Text field");
      push_bytes(p, Bytes(kTextOptions));
      return {};
    case IndexFamily::SpatialGeometry:
      if (d.kind.code != Kind::Geo || d.unique)
        return refuse("spatial geometry index requires a non-unique Geo field");
      push_bytes(p, Bytes(kSpatialGeometryOptions));
      return {};
  }
  return refuse("unknown index family");
}

// Checks the family's option bytes of a payload at least L long and answers the kind and
// uniqueness they carry.
Result<std::pair<Kind, bool>> decode_family_options(Bytes p, IndexFamily family) {
  // No read below checks a bound, so the caller has to establish first that the payload is at
  // least fixed_length long.
  const uint8_t* o = p.data() + kOptionsOffset;
  const char* name = format_of(family).name;
  auto matches = [o](size_t offset, Bytes expected) {
    return std::equal(expected.begin(), expected.end(), o + offset);
  };
  switch (family) {
    case IndexFamily::Scalar:
      if (o[0] < 1 || o[0] > 4) return unsupported("index scalar type");
      if (o[1] > 1) return unsupported("index uniqueness option");
      return std::pair{Kind{kScalarKinds[o[0] - 1]}, o[1] == 1};
    case IndexFamily::ExactVector:
    case IndexFamily::QuantizedVector:
    case IndexFamily::VamanaGraph: {
      uint32_t dimension = kernel::load_be<uint32_t>(o);
      // A dimension out of range counts as damage, whereas differing option bytes mean an encoding
      // this code does not handle: the first is Corrupt, the second Unsupported.
      if (dimension == 0 || dimension > kMaxDimension)
        return corrupt(kernel::str_cat(name, " index dimension"));
      if (!matches(4, vector_options(family))) {
        if (family == IndexFamily::ExactVector) return unsupported("exact vector index options");
        if (family == IndexFamily::QuantizedVector)
          return unsupported("quantized vector quantizer/options");
        return unsupported("vamana graph quantizer/version/degree/alpha/options");
      }
      return std::pair{Kind::vector(dimension), false};
    }
    case IndexFamily::SpatialPoint:
      if (!matches(0, Bytes(kSpatialPointOptions)))
        return unsupported("spatial point index grid/CRS/metric/options");
      return std::pair{Kind{Kind::Point}, false};
    case IndexFamily::Text:
      if (!matches(0, Bytes(kTextOptions)))
        return unsupported("text analyzer/Unicode/BM25/options");
      return std::pair{Kind{Kind::Text}, false};
    case IndexFamily::SpatialGeometry:
      if (!matches(0, Bytes(kSpatialGeometryOptions)))
        return unsupported("spatial geometry ladder/cell-budget/options");
      return std::pair{Kind{Kind::Geo}, false};
  }
  return unsupported("index family");
}

}  // namespace

bool same_index_descriptor(const IndexDescriptor& a, const IndexDescriptor& b) {
  // The cursor counts only while building, as the encoder stores 0 for it otherwise; testing the
  // state of a is enough because the states themselves are compared below.
  bool cursor_same = a.state != IndexState::Building || a.build_cursor == b.build_cursor;
  bool dimension_same = a.kind.code != Kind::Vector || a.kind.dimension == b.kind.dimension;
  return a.id == b.id && a.collection == b.collection && a.family == b.family &&
         a.version == b.version && a.state == b.state && cursor_same &&
         a.kind.code == b.kind.code && dimension_same && a.unique == b.unique && a.name == b.name &&
         a.field == b.field && a.expression == b.expression && a.tree == b.tree;
}

Result<void> encode_index_tree_tail(std::vector<uint8_t>& buffer, const IndexDescriptor& d) {
  // Version 1 without a tree has no tail at all, while versions 2 to 4 need one. Root page 0 is
  // written as it is, for a tree that has no page yet.
  if (d.version == 1 && !d.tree) return {};
  if (d.version < 2 || d.version > 4 || !d.tree)
    return refuse("index descriptor version does not match its tree");
  if (d.tree->tree_id < 2) return refuse("per-index tree id 0/1 is reserved");
  kernel::push_be<uint16_t>(buffer, d.tree->tree_id);
  kernel::push_be<uint32_t>(buffer, d.tree->root_page);
  return {};
}

Result<std::vector<uint8_t>> encode_index_descriptor_payload(const IndexDescriptor& d) {
  bool tree_family = d.family == IndexFamily::Scalar || d.family == IndexFamily::SpatialPoint;
  if (d.tree && !tree_family) return refuse("only scalar and spatial indexes own a tree");
  if (!d.tree && d.version != 1) return refuse("index descriptor version does not match its tree");
  // Together with the tail's check this leaves four shapes: version 1 has no tree and no
  // expression, 2 has a tree, 3 a tree and Lower, 4 a tree and a JSON member. A version-2
  // descriptor with an expression fails because neither pair matches, and a spatial point of
  // version 3 fails on its family.
  if (d.version >= 3 || d.expression) {
    bool lower = d.expression && d.expression->kind == IndexExpression::Kind::Lower;
    bool member = d.expression && d.expression->kind == IndexExpression::Kind::JsonMember;
    if (d.family != IndexFamily::Scalar ||
        !((d.version == 3 && lower) || (d.version == 4 && member)))
      return refuse(
          "an expression index is a version-3 or version-4 scalar descriptor and nothing else");
  }
  std::vector<uint8_t> p;
  kernel::push_be<uint64_t>(p, d.id.value);
  kernel::push_be<uint32_t>(p, d.collection.value);
  p.push_back(index_family_code(d.family));
  kernel::push_be<uint16_t>(p, d.version);
  ZV_TRY(encode_family_options(p, d));
  p.push_back(static_cast<uint8_t>(d.state));
  // A leftover cursor in another state is dropped, because the decoder would refuse it.
  kernel::push_be<uint64_t>(p, d.state == IndexState::Building ? d.build_cursor : 0);
  if (tree_family) ZV_TRY(encode_index_tree_tail(p, d));
  // The decoder refuses names outside 1..128 UTF-8 bytes, so none is ever stored.
  if (!is_index_string(d.name) || !is_index_string(d.field))
    return refuse("index name and field require 1..128 UTF-8 bytes");
  push_index_string(p, d.name);
  push_index_string(p, d.field);
  if (d.expression) {
    // The enum value goes to disk as it is: the decoder reads 1 as Lower and 2 as JsonMember.
    p.push_back(static_cast<uint8_t>(d.expression->kind));
    if (d.expression->kind == IndexExpression::Kind::JsonMember) {
      if (!is_index_string(d.expression->member))
        return refuse("a JSON member name requires 1..128 UTF-8 bytes");
      push_index_string(p, d.expression->member);
    }
  }
  return p;
}

Result<void> check_index_descriptor(const IndexDescriptor& descriptor) {
  // Runs the whole payload encoder and drops the bytes, so this check cannot drift from what a
  // write accepts.
  ZV_TRY(encode_index_descriptor_payload(descriptor));
  return {};
}

Result<void> encode_index_descriptor(Database& db, const IndexDescriptor& descriptor) {
  std::vector<uint8_t> payload = ZV_TRY(encode_index_descriptor_payload(descriptor));
  std::vector<uint8_t> record =
      ZV_TRY(encode_metadata_record(kIndexDescriptorMagic, Bytes(payload.data(), payload.size())));
  // Both encodings are finished by now, so a refused descriptor has not touched the handle or the
  // tree.
  note_catalog_change(db);
  IndexId id = descriptor.id;
  return write_replicated(
      db, [id](uint8_t copy) { return index_descriptor_key(id, copy); },
      Bytes(record.data(), record.size()));
}

Result<std::string> decode_index_string(Bytes payload, size_t& cursor) {
  // The remaining length is compared, here and below, instead of a sum with the stored length, so
  // nothing can overflow.
  if (cursor > payload.size() || payload.size() - cursor < 2) return corrupt("index string size");
  size_t length = kernel::load_be<uint16_t>(payload.data() + cursor);
  if (length == 0 || length > kMaxIndexString) return corrupt("index name/field length");
  if (payload.size() - cursor - 2 < length) return corrupt("index string bytes");
  std::string_view text(reinterpret_cast<const char*>(payload.data() + cursor + 2), length);
  if (auto bad = check_utf8(text)) return corrupt(bad->message());
  // The cursor moves only once the text has passed every check: from 40, a string of 3 bytes takes
  // it to 45.
  cursor += 2 + length;
  return std::string(text);
}

Result<IndexDescriptor> decode_index_descriptor(Bytes record) {
  if (record.size() == kMetadataRecordSize && std::memcmp(record.data(), "Z7IDX", 5) == 0 &&
      !std::equal(kIndexDescriptorMagic.begin(), kIndexDescriptorMagic.end(), record.begin())) {
    // A descriptor of another record version: refused as such when its envelope is sound.
    MetadataMagic own;
    std::copy_n(record.begin(), own.size(), own.begin());
    ZV_TRY(decode_metadata_record(record, own));
    return unsupported("index descriptor envelope");
  }
  Bytes p = ZV_TRY(decode_metadata_record(record, kIndexDescriptorMagic));
  // Covers the bytes up to and including the version, which are read before the family's own
  // length is known.
  if (p.size() < kOptionsOffset) return corrupt("short index descriptor");
  uint8_t family_code = p[12];
  uint16_t version = kernel::load_be<uint16_t>(p.data() + 13);
  // Tested left to right: the family code has to be within 1..7 before it indexes kFamilies. A
  // text descriptor of version 2 is refused here, as that family accepts only version 1.
  if (family_code < 1 || family_code > 7 || version < 1 ||
      version > kFamilies[family_code - 1].max_version)
    return unsupported(kernel::str_cat("index family ", family_code, " encoding ", version));

  IndexDescriptor d;
  d.family = static_cast<IndexFamily>(family_code - 1);
  d.version = version;
  const FamilyFormat& format = format_of(d.family);
  const size_t fixed = format.fixed_length;
  if (p.size() < fixed) return corrupt(kernel::str_cat("short ", format.name, " index descriptor"));
  auto [kind, unique] = ZV_TRY(decode_family_options(p, d.family));
  d.kind = kind;
  d.unique = unique;

  size_t at = fixed;
  // The version limits let only scalar and spatial point get past 1, so no other family reaches
  // the tree tail.
  if (version >= 2) {
    if (p.size() - fixed < kTreeTailSize) return corrupt("short per-index tree descriptor tail");
    PerIndexTree tree{kernel::load_be<uint16_t>(p.data() + fixed),
                      kernel::load_be<uint32_t>(p.data() + fixed + 2)};
    if (tree.tree_id < 2) return corrupt("per-index tree id 0/1 is reserved");
    d.tree = tree;
    at += kTreeTailSize;
  }

  // State and cursor are the last 9 bytes of the fixed part: for scalar, with 26 bytes, the state
  // is at offset 17 and the cursor at 18 to 25.
  uint8_t state = p[fixed - 9];
  uint64_t cursor = kernel::load_be<uint64_t>(p.data() + fixed - 8);
  // State 0 is Building, the one state that may carry a cursor.
  if (state > 2 || (state != 0 && cursor != 0)) return unsupported("index lifecycle state/cursor");
  d.state = static_cast<IndexState>(state);
  d.build_cursor = cursor;

  // The position now stands behind the fixed part and any tree tail; each call moves it past one
  // string, so the name has to be read before the field.
  d.name = ZV_TRY(decode_index_string(p, at));
  d.field = ZV_TRY(decode_index_string(p, at));
  if (version >= 3) {
    if (at == p.size()) return corrupt("index expression tail");
    uint8_t code = p[at++];
    IndexExpression expression;
    if (code == 0) return corrupt("version-3/4 index descriptor without an expression");
    if (code == 1) {
      expression.kind = IndexExpression::Kind::Lower;
    } else if (code == 2) {
      expression.kind = IndexExpression::Kind::JsonMember;
      expression.member = ZV_TRY(decode_index_string(p, at));
    } else {
      return unsupported("index expression");
    }
    // Version and expression have to agree: code 1 goes with version 3, code 2 with version 4.
    if (code != version - 2) return unsupported("index expression encoding version");
    d.expression = std::move(expression);
  }

  d.id = IndexId{kernel::load_be<uint64_t>(p.data())};
  d.collection = CollectionId{kernel::load_be<uint32_t>(p.data() + 8)};
  // The payload has to be used up exactly; bytes left over mean that its lengths do not fit its
  // content.
  if (at != p.size() || d.id.value == 0 || d.collection.value == 0)
    return corrupt("index descriptor identity/trailing bytes");
  return d;
}

Result<IndexDescriptor> read_index_descriptor_replicas(const MainTreeLookup& lookup,
                                                       IndexId index) {
  auto decode = [index](Bytes record) -> Result<IndexDescriptor> {
    IndexDescriptor d = ZV_TRY(decode_index_descriptor(record));
    // A copy that names another index is damage, like a bad checksum.
    if (d.id != index) return corrupt("index descriptor identity");
    return d;
  };
  return read_replicated<IndexDescriptor>(
      lookup, [index](uint8_t copy) { return index_descriptor_key(index, copy); }, decode,
      same_index_descriptor);
}

Result<IndexDescriptor> read_index_descriptor(Database& db, IndexId index) {
  if (db.poisoned()) return std::unexpected(Error::failed());
  if (db.store().poisoned()) return std::unexpected(Error(KernelError::store_poisoned()));
  Key registry = index_tag_key(kIndexRegistryTag, index);
  // Only the presence of the registry record matters: without it the answer is NotFound, and the
  // replicas are not read.
  auto found = ZV_TRY(db.store().main_get(Bytes(registry.data(), registry.size())));
  if (!found) return std::unexpected(Error::not_found("index"));
  return read_index_descriptor_replicas(handle_lookup(db), index);
}

}  // namespace zorvial::engine
