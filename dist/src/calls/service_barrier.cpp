/*
 * Builds one refusal message for both tests, so text and compiled plan are refused alike for the
 * same word.
 */
#include "dist/src/calls/service_barrier.h"

#include "core/kernel/src/base/str.h"

namespace zorvial::dist {
namespace {

DbError barrier_refusal(std::string_view word) {
  return DbError(
      StatementError{StatementError::Message{kernel::str_cat(word, ": ", kServiceBarrierReason)}});
}

}  // namespace

std::optional<DbError> barrier_refusal_of_word(std::optional<std::string_view> word) {
  if (!word) return std::nullopt;
  return barrier_refusal(*word);
}

// A plan rebound from the cache skips the text test, so service_execute relies on this one.
std::optional<DbError> barrier_refusal_of_plan(const lang::PreparedPlan& plan) {
  std::optional<std::string_view> word = plan.transaction_word();
  if (!word) return std::nullopt;
  return barrier_refusal(*word);
}

}  // namespace zorvial::dist
