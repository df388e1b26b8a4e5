// The refusal table: one static array of rows, the SQL rows first and the GQL rows after them.
// A row names a construct the dialect declines, its tier and the reason, which says why and,
// where there is one, what to write instead. SQL constructs are stored upper-cased, GQL
// constructs as the GQL front end spells them. Reasons cite QL_CONTRACT (SQL) and the GQL
// profile by section, and callers may match them, so they never change.
#pragma once

#include <cstdint>
#include <span>

namespace zorvial::lang::refuse {

// The tier byte of a row and of a refusal: 0 prints as Tier 2, 1 as Tier 3.
inline constexpr uint8_t kTier2 = 0;
inline constexpr uint8_t kTier3 = 1;

struct RefusalRow {
  const char* construct;
  uint8_t tier;
  const char* reason;
};

inline constexpr std::size_t kSqlRowCount = 81;
inline constexpr std::size_t kGqlRowCount = 23;

// The 81 SQL rows, in table order; constructs upper-cased.
extern const std::span<const RefusalRow, kSqlRowCount> SQL_TABLE;
// The 23 GQL rows, in table order; constructs as written, compared case-sensitively.
extern const std::span<const RefusalRow, kGqlRowCount> GQL_TABLE;

}  // namespace zorvial::lang::refuse
