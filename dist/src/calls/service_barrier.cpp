#include "dist/src/calls/service_barrier.h"

#include <array>
#include <string>

#include "core/engine/src/unicode/white_space.h"
#include "core/kernel/src/base/str.h"

namespace zorvial::dist {
namespace {

constexpr std::array<std::string_view, 5> kTransactionWords = {"BEGIN", "START", "COMMIT",
                                                               "ROLLBACK", "END"};

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

DbError barrier_refusal(std::string_view word) {
  return DbError(
      StatementError{StatementError::Message{kernel::str_cat(word, ": ", kServiceBarrierReason)}});
}

}  // namespace

std::optional<DbError> barrier_refusal_of_text(std::string_view sql) {
  std::string_view rest = engine::trim_unicode_white_space(sql);
  std::string word;
  for (char c : rest) {
    if (!is_ascii_letter(c)) break;
    word.push_back(c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  for (std::string_view transaction_word : kTransactionWords) {
    if (word == transaction_word) return barrier_refusal(transaction_word);
  }
  return std::nullopt;
}

std::optional<DbError> barrier_refusal_of_plan(const lang::PreparedPlan& plan) {
  std::optional<std::string_view> word = plan.transaction_word();
  if (!word) return std::nullopt;
  return barrier_refusal(*word);
}

}  // namespace zorvial::dist
