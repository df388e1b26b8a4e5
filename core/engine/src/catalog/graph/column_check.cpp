/*
 * Validates column rules against a table's declared fields and builds UPDATE patches one
 * assignment at a time. The rule check changes nothing and stops at the first violation, handing
 * rules with a generator to check_generator. The patch check makes every refusal before its single
 * append, so a failed call leaves the patch as it was.
 */
#include "core/engine/src/catalog/graph/column_check.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/kernel/src/base/str.h"

namespace zorvial::engine {

using kernel::str_cat;

namespace {

// (3): the kind a generator writes, and the refusal naming the field and its kind.
Result<void> check_generator(const ColumnRule& rule, const LayoutField& field) {
  std::string kind = kernel::debug_string(field.kind);
  // The caller must already know that rule.generator is set, since it is dereferenced here without
  // a test.
  if (rule.generator->kind == DefaultGenerator::Kind::Now) {
    if (field.kind.code == Kind::Int) return {};
    return refuse(str_cat("DEFAULT now() on `", rule.field,
                          "`: a stored instant is an int of microseconds, and `", rule.field,
                          "` is ", kind));
  }
  // uuid4(), uuid5() and ulid() all write text.
  if (field.kind.code == Kind::Text) return {};
  return refuse(str_cat("DEFAULT uuid4()/uuid5() on `", rule.field,
                        "`: a UUID is written as text, and `", rule.field, "` is ", kind));
}

}  // namespace

Result<void> declared_type_check(std::span<const LayoutField> fields,
                                 std::span<const ColumnRule> rules) {
  for (size_t rule_index = 0; rule_index < rules.size(); ++rule_index) {
    const ColumnRule& rule = rules[rule_index];
    auto field = std::find_if(fields.begin(), fields.end(),
                              [&](const LayoutField& f) { return f.name == rule.field; });
    if (field == fields.end())
      return refuse(str_cat("the column rule for `", rule.field,
                            "` names a field the collection has not got"));
    if (rule.row_key && field->kind.code != Kind::Text)
      return refuse(str_cat("the column rule for `", rule.field,
                            "` makes it the row's key, and a key is TEXT"));
    if (!rule.generator) {
      // A row-key rule may stand alone; any other rule without a generator must set NOT NULL.
      if (!rule.not_null && !rule.row_key)
        return refuse(
            str_cat("the column rule for `", rule.field, "` sets neither a DEFAULT nor NOT NULL"));
    } else {
      ZV_TRY(check_generator(rule, *field));
    }
    // A duplicate is reported at its first occurrence: with rules on a, b, a, where the first a
    // passes its own checks, the answer comes at index 0, before b is checked.
    for (size_t other = 0; other < rules.size(); ++other) {
      if (other != rule_index && rules[other].field == rule.field)
        return refuse(str_cat("`", rule.field, "` carries two column rules"));
    }
  }
  return {};
}

}  // namespace zorvial::engine

namespace zorvial::engine {

Result<void> check_patch_columns(Patch& patch, std::string_view column, JsonValue value) {
  static constexpr std::array<std::string_view, 6> kManaged = {
      "_id", "_key", "__z7_key", "_collection", "_created_unix", "_updated_unix"};
  // The limit counts bytes, not characters: 400 characters of three bytes each make 1200 and are
  // refused.
  if (column.empty() || column.size() > 1024)
    return refuse("patched column must contain 1..1024 UTF-8 bytes");
  if (std::find(kManaged.begin(), kManaged.end(), column) != kManaged.end())
    return refuse(str_cat("`", column, "` is a managed/reserved field and is not patchable"));
  for (const auto& [set, unused] : patch)
    if (set == column) return refuse(str_cat("`", column, "` is set twice by one patch"));
  // Tested before the append, so the 64th column is accepted and the 65th refused; a repeated
  // column in a full patch gets the duplicate message instead.
  if (patch.size() >= kMaxPatchColumns)
    return refuse(str_cat("a patch sets at most ", kMaxPatchColumns, " columns"));
  patch.emplace_back(std::string(column), std::move(value));
  return {};
}

}  // namespace zorvial::engine
