/*
 * Answers questions about a compiled plan from its kind, and about raw SQL text from its first
 * word. paging_refusal and query_refused_shape both sort plans by kind but part over aggregates,
 * which answer rows to a query yet cannot be paged. A catalog listing and its EXPLAIN share one
 * kind, so both functions ask is_explained_listing to tell them apart. leading_transaction_word
 * needs no plan, just the text and the facts its parse left behind.
 */
#include "lang/src/api/statement_questions.h"

#include <array>
#include <variant>
#include <vector>

#include "core/engine/src/unicode/unicode_utf8.h"
#include "core/engine/src/unicode/white_space.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/syntax/lexer/lexer.h"
#include "lang/src/syntax/lexer/token.h"

namespace zorvial::lang {
namespace {

// Upper case is required here, since ascii_upper_equal folds only the other side. The answer of
// leading_transaction_word is a view of one of these literals, so it stays valid after the SQL
// text is gone.
constexpr std::array<std::string_view, 5> kTransactionWords = {"BEGIN", "START", "COMMIT",
                                                               "ROLLBACK", "END"};

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Whether `text` is only the white space the lexer skips.
bool all_lexer_space(std::string_view text) {
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f') return false;
  return true;
}

// Whether a White_Space code point begins at byte `at` of `text`.
bool white_space_at(std::string_view text, size_t at) {
  // The bound is tested first so that no code point is read at or past the end; an offset there
  // answers false.
  return at < text.size() && engine::is_unicode_white_space(engine::next_code_point(text, at));
}

// Whether `word`, upper-cased in ASCII, is `upper` (of the same length).
bool ascii_upper_equal(std::string_view word, std::string_view upper) {
  // The loop runs over `word` and indexes `upper` with the same i, so the caller compares the
  // sizes first.
  for (size_t i = 0; i < word.size(); ++i)
    if (ascii_upper(word[i]) != upper[i]) return false;
  return true;
}

}  // namespace

bool is_explained_listing(const PreparedPlan& plan) {
  const auto* catalog = std::get_if<CompiledStatement::Catalog>(&plan.compiled.value);
  // Null means the plan holds another alternative than a catalog statement, so the flag is read
  // only behind that test.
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
      // The count is 0 because the plan is only classified here, not run.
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
  // Asked before the transaction word, so the schema reason wins should a plan meet both tests.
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
  // The pointer leads into `plan` itself and is good only while that plan lives and keeps its
  // compiled value.
  return write != nullptr ? &write->plan : nullptr;
}

std::optional<std::string_view> leading_transaction_word(std::string_view sql,
                                                         const ParseFacts& facts) {
  std::string_view word;
  // For "  begin" the first token is at offset 2, the two bytes before it are lexer space and byte
  // 2 is no White_Space, so first_word is used as it stands. Text skipped before the token that is
  // not plain space, such as a comment, fails the second test and leads to the other branch.
  if (facts.first_scanned && all_lexer_space(sql.substr(0, facts.first_offset)) &&
      !white_space_at(sql, facts.first_offset)) {
    // The lexer skipped exactly the leading white space: its first token is the text's.
    word = facts.first_word;
  } else {
    const std::string_view rest = engine::trim_unicode_white_space(sql);
    if (rest.empty()) return std::nullopt;
    // `rest` is a view into `sql`, so the pointer difference is the count of leading bytes
    // trimmed.
    const auto start = static_cast<size_t>(rest.data() - sql.data());
    if (!all_lexer_space(sql.substr(0, start))) {
      // With a vertical tab before BEGIN, `start` is 1 and the rest is scanned from its B. The
      // scan's result is ignored because only the first token matters, and offset 0 is required so
      // that a word standing after a comment is not taken for the first.
      std::vector<Token> tokens;
      (void)tokenize_into(rest, tokens);
      if (!tokens.empty() && tokens.front().offset == 0 && tokens.front().kind == TokenKind::Ident)
        word = tokens.front().text.view();
    }
    // Otherwise no token begins where the white space ends: a comment or a character the lexer
    // refuses stands there, and neither begins with a letter.
  }
  // An identifier may go on past its letters: "begin2" is cut to "begin" and matches BEGIN. An
  // empty word stays empty and matches nothing, as no listed word has length 0.
  size_t letters = 0;
  while (letters < word.size() && is_ascii_letter(word[letters])) ++letters;
  word = word.substr(0, letters);
  for (std::string_view transaction_word : kTransactionWords)
    if (word.size() == transaction_word.size() && ascii_upper_equal(word, transaction_word))
      return transaction_word;
  return std::nullopt;
}

}  // namespace zorvial::lang
