// This folder: the refusal tables. Every construct the dialect declines is refused through the
// four lookups below, by the parser, the compiler and the GQL front end alike, so that one
// construct always gets one tier and one reason (the rows: refusal_table.h). The path modes'
// display names live here too (gql_feature.h).
//
// A refusal is the Refused kind of QlError: the construct, the row's static reason and its
// tier byte, displayed "refused: `{}` is Tier {} -- {}". The lookups never fail: the refusal is
// the value they return, and the caller returns it as the statement's error.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "lang/src/base/ql_error.h"
#include "lang/src/refuse/refusal_table.h"

namespace zorvial::lang::refuse {

// The reason of a SQL construct that has no row: refused as Tier 3.
inline constexpr const char* kNoRowReason =
    "QL_CONTRACT: not a Tier-1 construct and not in the Tier-2/3 table; no atomic is named for it.";

// The first SQL row whose construct equals `construct` upper-cased (ASCII letters only), or
// nothing. Allocates nothing.
std::optional<RefusalRow> sql_row(std::string_view construct);

// The refusal of `construct` as the caller spells it: the construct upper-cased with its row's
// tier and reason, or Tier 3 and kNoRowReason when it has no row. Always a refusal.
QlError sql(std::string_view construct);

// The refusal of the GQL row whose construct equals `construct` exactly (case-sensitively),
// carrying the row's own construct text, or nothing.
std::optional<QlError> gql_row(std::string_view construct);

// As gql_row for a construct the caller knows is a row.
// REQUIRES: `construct` is a row of GQL_TABLE (a panic otherwise).
QlError gql(std::string_view construct);

}  // namespace zorvial::lang::refuse
