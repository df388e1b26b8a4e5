/*
 * Converts an edge table's binding to bytes and back. Encoding checks all sizes in one pass and
 * only then appends fields; decoding takes the same fields in the same order from a cursor and
 * stops at the first failure. The field order is written out in both functions, so a change to one
 * makes stored bindings unreadable unless the other follows.
 */
#include "core/engine/src/catalog/graph/edge_table_binding.h"

#include <string>
#include <string_view>

namespace zorvial::engine {

namespace {

constexpr uint8_t kBindingVersion = 1;
// Counts and text lengths are stored in one byte each; 256 would be cast to 0 and the reader would
// lose its place.
constexpr size_t kMaxCount = 255;
constexpr size_t kMaxBindingText = 255;

// Writes the length byte and then the text: "abc" becomes 03 61 62 63. The cast drops high bits,
// so this relies on check_binding having passed.
void push_binding_text(std::vector<uint8_t>& out, std::string_view text) {
  out.push_back(static_cast<uint8_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

bool column_name_fits(std::string_view name) {
  return !name.empty() && name.size() <= kMaxBindingText;
}

Result<void> check_binding(const EdgeTableBinding& binding) {
  if (binding.references.size() > kMaxCount || binding.key.size() > kMaxCount) {
    return std::unexpected(
        Error::invalid_input("an edge table names at most 255 references and key columns"));
  }
  // One flag gathers the reference, key and end columns, so they all share a single error text.
  bool names_fit = true;
  for (const auto& reference : binding.references)
    names_fit = names_fit && column_name_fits(reference.column);
  for (const auto& column : binding.key) names_fit = names_fit && column_name_fits(column);
  if (binding.declaration) {
    names_fit = names_fit && column_name_fits(binding.declaration->source) &&
                column_name_fits(binding.declaration->destination);
  }
  if (!names_fit)
    return std::unexpected(Error::invalid_input("an edge table column name is 1..255 bytes"));
  if (binding.declaration && binding.declaration->graph.size() > kMaxBindingText) {
    return std::unexpected(Error::invalid_input("a property graph name is at most 255 bytes"));
  }
  return {};
}

// A column name: u8 length, at least 1, then UTF-8 bytes.
Result<std::string> take_column_name(PayloadCursor& cursor) {
  uint8_t length = ZV_TRY(cursor.take_u8());
  if (length == 0) return std::unexpected(Error::corrupt("empty edge table column name"));
  return cursor.take_text(length);
}

}  // namespace

Result<void> encode_edge_table_binding(const EdgeTableBinding& binding, std::vector<uint8_t>& out) {
  // Must stay ahead of the first push: a refusal then leaves `out` untouched.
  ZV_TRY(check_binding(binding));
  out.push_back(kBindingVersion);
  out.push_back(static_cast<uint8_t>(binding.references.size()));
  for (const auto& reference : binding.references) {
    push_binding_text(out, reference.column);
    kernel::push_be<uint32_t>(out, reference.collection.value);
  }
  out.push_back(static_cast<uint8_t>(binding.key.size()));
  for (const auto& column : binding.key) push_binding_text(out, column);
  out.push_back(binding.declaration ? 1 : 0);
  if (binding.declaration) {
    push_binding_text(out, binding.declaration->source);
    push_binding_text(out, binding.declaration->destination);
    kernel::push_be<uint64_t>(out, binding.declaration->edge_type.value);
    push_binding_text(out, binding.declaration->graph);
  }
  return {};
}

Result<EdgeTableBinding> decode_edge_table_binding(PayloadCursor& cursor) {
  uint8_t version = ZV_TRY(cursor.take_u8());
  if (version != kBindingVersion) {
    return std::unexpected(
        Error::unsupported("edge table tail version " + std::to_string(version)));
  }
  EdgeTableBinding binding;
  uint8_t references = ZV_TRY(cursor.take_u8());
  // The u8 index cannot wrap: with 255 references it reaches 255 and the loop ends.
  for (uint8_t i = 0; i < references; ++i) {
    std::string column = ZV_TRY(take_column_name(cursor));
    uint32_t collection = ZV_TRY(cursor.take_u32());
    if (collection == 0)
      return std::unexpected(Error::corrupt("edge table references collection 0"));
    binding.references.push_back({std::move(column), CollectionId{collection}});
  }
  uint8_t key_count = ZV_TRY(cursor.take_u8());
  for (uint8_t i = 0; i < key_count; ++i) binding.key.push_back(ZV_TRY(take_column_name(cursor)));
  uint8_t declared = ZV_TRY(cursor.take_u8());
  // Flag values 2..255 are refused rather than read as true, so a damaged byte is not taken for a
  // declaration.
  if (declared > 1) return std::unexpected(Error::corrupt("edge table binding flag"));
  if (declared == 1) {
    EdgeTableBinding::Declaration declaration;
    declaration.source = ZV_TRY(take_column_name(cursor));
    declaration.destination = ZV_TRY(take_column_name(cursor));
    uint64_t edge_type = ZV_TRY(cursor.take_u64());
    if (edge_type == 0) return std::unexpected(Error::corrupt("edge table bound to edge type 0"));
    declaration.edge_type = EdgeTypeId{edge_type};
    // The graph name is read without take_column_name because its length may be 0.
    uint8_t graph_length = ZV_TRY(cursor.take_u8());
    declaration.graph = ZV_TRY(cursor.take_text(graph_length));
    binding.declaration = std::move(declaration);
  }
  // The cursor stays just past the binding; bytes after it are left for the caller to judge.
  return binding;
}

}  // namespace zorvial::engine
