/*
 * Finds a construct by scanning one of the two tables from the top and turns its row into a
 * refusal. The SQL side ignores ASCII letter case and reports the caller's text upper-cased, while
 * the GQL side compares exactly and reports the row's text. Each side has an optional lookup and a
 * wrapper that must answer: on a miss the SQL wrapper falls back to a Tier 3 refusal, and the GQL
 * wrapper panics.
 */
#include "lang/src/refuse/refuse.h"

#include <string>

#include "core/kernel/src/base/panic.h"

namespace zorvial::lang::refuse {
namespace {

char refuse_ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Whether `stored`, an upper-cased table construct, equals `written` upper-cased.
bool refuse_equals_upper(std::string_view stored, std::string_view written) {
  // Equal lengths come first, which keeps written[at] in range below: `like` goes on to match
  // LIKE, `likes` stops here.
  if (stored.size() != written.size()) return false;
  for (std::size_t at = 0; at < stored.size(); ++at)
    if (stored[at] != refuse_ascii_upper(written[at])) return false;
  return true;
}

std::string refuse_upper(std::string_view written) {
  std::string upper(written);
  for (char& c : upper) c = refuse_ascii_upper(c);
  return upper;
}

}  // namespace

// The row is returned by value, but its texts are pointers to static literals, so it stays valid
// after the call.
std::optional<RefusalRow> sql_row(std::string_view construct) {
  for (const RefusalRow& row : SQL_TABLE)
    if (refuse_equals_upper(row.construct, construct)) return row;
  return std::nullopt;
}

QlError sql(std::string_view construct) {
  std::optional<RefusalRow> row = sql_row(construct);
  // A miss is still a refusal: `foo` gives FOO with kNoRowReason and Tier 3.
  if (!row) return QlError::refused(refuse_upper(construct), kNoRowReason, kTier3);
  return QlError::refused(refuse_upper(construct), row->reason, row->tier);
}

std::optional<QlError> gql_row(std::string_view construct) {
  for (const RefusalRow& row : GQL_TABLE)
    if (construct == row.construct) return QlError::refused(row.construct, row.reason, row.tier);
  return std::nullopt;
}

QlError gql(std::string_view construct) {
  std::optional<QlError> refusal = gql_row(construct);
  if (!refusal)
    kernel::panic(kernel::str_cat("`", construct, "` is not a row of refuse::GQL_TABLE"));
  // The dereference relies on the panic above not returning when there is no row.
  return std::move(*refusal);
}

}  // namespace zorvial::lang::refuse
