/*
 * Joins each notice, followed by "; ", and then the statement's own text into one Message, so
 * without notices the text stands alone.
 */
#include "lang/src/run/statement_outcome.h"

namespace zorvial::lang {

StatementOutcome notice_outcome(std::span<const std::string> notices, std::string text) {
  std::string joined;
  for (const std::string& notice : notices) {
    joined += notice;
    joined += "; ";
  }
  joined += text;
  return {StatementOutcome::Message{std::move(joined)}};
}

}  // namespace zorvial::lang
