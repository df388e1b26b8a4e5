// This folder: CREATE TABLE, ALTER TABLE, edge-table CREATE, CREATE INDEX, schema and
// property-graph DDL compiled into catalog changes and notices. Compilation reads the catalog
// (and, for two ALTER TABLE actions, whether a collection holds a row) and writes nothing.
//
// This file: what CREATE TABLE and ALTER TABLE ... ADD COLUMN share about a column's rule and
// its declared type: the notices that explain a DEFAULT or NOT NULL, the catalog's form of the
// rule, and which declared spellings the catalog records.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/src/schema/column_rule.h"
#include "lang/src/syntax/sql/column_type.h"

namespace zorvial::lang {

// Whether the declared type word is one the catalog records beside the field's Kind: exactly
// "DATE" or "TIMESTAMPTZ", compared byte for byte.
bool is_recorded_declared_type(std::string_view type_word);

// The catalog's form of the column's rule.
engine::ColumnRule catalog_column_rule(const std::string& column, const ColumnRule& rule);

// Appends the notices of the rule, in this order: the DEFAULT's (now() on a column that does
// not print as a date first, then the clock-read notice), then NOT NULL's.
void column_rule_notices(std::vector<std::string>& notices, std::string_view column,
                         std::string_view type_word,
                         const std::optional<DefaultGenerator>& generator, bool not_null);

}  // namespace zorvial::lang
