#include "lang/src/api/statement_questions.h"

#include <array>
#include <variant>

#include "core/engine/src/unicode/white_space.h"
#include "core/kernel/src/base/str.h"

namespace zorvial::lang {
namespace {

constexpr std::array<std::string_view, 5> kTransactionWords = {"BEGIN", "START", "COMMIT",
                                                               "ROLLBACK", "END"};

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

bool is_explained_listing(const PreparedPlan& plan) {
  const auto* catalog = std::get_if<CompiledStatement::Catalog>(&plan.compiled.value);
  return catalog != nullptr && catalog->listing.explain;
}

std::optional<std::string_view> paging_refusal(const PreparedPlan& plan) {
  switch (plan.kind()) {
    case StatementKind::CatalogListing:
      if (is_explained_listing(plan)) return kExplainPagesNoRows;
      return std::nullopt;
    case StatementKind::Rows:
    case StatementKind::Gql:
    case StatementKind::Edges:
      return std::nullopt;
    case StatementKind::ExplainRows:
    case StatementKind::Aggregate:
    case StatementKind::ExplainAggregate:
    case StatementKind::Write:
    case StatementKind::Notice:
    case StatementKind::ExplainGql:
      break;
  }
  return kNotRowSelect;
}

std::optional<StatementOutcome> query_refused_shape(const PreparedPlan& plan) {
  switch (plan.kind()) {
    case StatementKind::Rows:
    case StatementKind::Aggregate:
    case StatementKind::Gql:
    case StatementKind::Edges:
      return std::nullopt;
    case StatementKind::CatalogListing:
      if (!is_explained_listing(plan)) return std::nullopt;
      break;
    case StatementKind::Write:
      return StatementOutcome::written(0);
    case StatementKind::ExplainRows:
    case StatementKind::ExplainAggregate:
    case StatementKind::ExplainGql:
    case StatementKind::Notice:
      break;
  }
  return StatementOutcome{StatementOutcome::Plan{}};
}

std::optional<std::string> transaction_refusal_reason(const PreparedPlan& plan) {
  if (plan.changes_catalog())
    return std::string(
        "the statement changes the schema, which commits on its own, so it cannot be part of an "
        "explicit transaction: run it through zorvial_execute outside the transaction (after "
        "zorvial_tx_commit or zorvial_tx_rollback); nothing of the transaction changed");
  if (std::optional<std::string_view> word = plan.transaction_word())
    return kernel::str_cat(*word,
                           " would end or nest the transaction on its own: end the transaction "
                           "with zorvial_tx_commit or zorvial_tx_rollback; nothing of the "
                           "transaction changed");
  return std::nullopt;
}

const WritePlan* write_plan_of(const PreparedPlan& plan) {
  const auto* write = std::get_if<CompiledStatement::Write>(&plan.compiled.value);
  return write != nullptr ? &write->plan : nullptr;
}

std::optional<std::string_view> leading_transaction_word(std::string_view sql) {
  std::string_view rest = engine::trim_unicode_white_space(sql);
  std::string word;
  for (char c : rest) {
    if (!is_ascii_letter(c)) break;
    word.push_back(c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  for (std::string_view transaction_word : kTransactionWords)
    if (word == transaction_word) return transaction_word;
  return std::nullopt;
}

}  // namespace zorvial::lang
