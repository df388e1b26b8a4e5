/*
 * Translates a parsed column rule two ways: into the record the catalog keeps and into sentences
 * for the user. Both translations branch on the same DefaultGenerator variant but share no state
 * and do not call each other, so a new kind of default has to be handled in each. The spelling
 * test decides which wording a now() default gets, and DDL compilation uses it to choose the types
 * it records.
 */
#include "lang/src/sql/ddl/column_rule_notices.h"

#include <variant>

#include "core/kernel/src/base/str.h"

namespace zorvial::lang {

using kernel::str_cat;

bool is_recorded_declared_type(std::string_view type_word) {
  return type_word == "DATE" || type_word == "TIMESTAMPTZ";
}

engine::ColumnRule catalog_column_rule(const std::string& column, const ColumnRule& rule) {
  engine::ColumnRule out;
  out.field = column;
  out.not_null = rule.not_null;
  // Without a DEFAULT the generator is left as constructed, so a bare NOT NULL still yields a
  // usable rule.
  if (rule.default_generator) {
    using Kind = engine::DefaultGenerator::Kind;
    engine::DefaultGenerator generator;
    const auto& value = rule.default_generator->value;
    // A variant holds one alternative at a time, so at most one of these four tests sets the kind.
    // Uuid5 alone has a payload, and it is copied because the rule is const.
    if (std::holds_alternative<DefaultGenerator::Now>(value)) generator.kind = Kind::Now;
    if (std::holds_alternative<DefaultGenerator::Uuid4>(value)) generator.kind = Kind::Uuid4;
    if (std::holds_alternative<DefaultGenerator::Ulid>(value)) generator.kind = Kind::Ulid;
    if (const auto* uuid5 = std::get_if<DefaultGenerator::Uuid5>(&value)) {
      generator.kind = Kind::Uuid5;
      generator.namespace_bytes = uuid5->namespace_bytes;
      generator.name = uuid5->name;
    }
    out.generator = std::move(generator);
  }
  return out;
}

void column_rule_notices(std::vector<std::string>& notices, std::string_view column,
                         std::string_view type_word,
                         const std::optional<DefaultGenerator>& generator, bool not_null) {
  if (generator) {
    const auto& value = generator->value;
    if (std::holds_alternative<DefaultGenerator::Now>(value)) {
      // An INT column with DEFAULT now() gets this notice and the clock notice; a TIMESTAMPTZ
      // column gets the clock notice alone.
      if (!is_recorded_declared_type(type_word))
        notices.push_back(str_cat(
            "DEFAULT now() on `", column, "`, declared ", type_word,
            ": the stored value is UTC microseconds and prints back as the integer it is, "
            "because only a declared TIMESTAMPTZ/DATE prints as ISO-8601 (QL_CONTRACT §4.2)"));
      notices.push_back(str_cat("DEFAULT now() on `", column,
                                "`: ONE clock read per row, taken when the row is assembled -- "
                                "not at prepare time, so two rows of one INSERT can differ"));
    } else if (std::holds_alternative<DefaultGenerator::Uuid4>(value)) {
      notices.push_back(str_cat("DEFAULT uuid4() on `", column,
                                "`: sixteen bytes from the operating system per row, RFC 4122 "
                                "version 4 -- a value the database chose, so an INSERT that "
                                "wants its own writes it"));
    } else if (std::holds_alternative<DefaultGenerator::Uuid5>(value)) {
      notices.push_back(str_cat("DEFAULT uuid5(...) on `", column,
                                "`: RFC 4122 version 5 over a FIXED namespace and name, so every "
                                "row that takes the default takes the SAME uuid -- it is "
                                "deterministic, not unique"));
    } else {
      // This branch tests nothing: whatever the branches above did not match is described as
      // ulid().
      notices.push_back(str_cat(
          "DEFAULT ulid() on `", column,
          "`: a millisecond timestamp then eighty random bits, twenty-six Crockford base32 "
          "characters. It ASCENDS, so as a key it appends beside the last row instead of "
          "splitting pages across the tree the way a random uuid4() does, and it is ten bytes "
          "shorter"));
    }
  }
  // Independent of the DEFAULT, so a column with both gets the notices of both.
  if (not_null)
    notices.push_back(str_cat("NOT NULL on `", column,
                              "`: checked when the row is assembled; z7 distinguishes MISSING "
                              "from NULL and refuses both, naming the column"));
}

}  // namespace zorvial::lang
