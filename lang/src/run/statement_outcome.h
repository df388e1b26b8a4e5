// These files: what every statement executor shares: the outcome of one statement, the
// context an execution runs in, and the joined notice answer.
//
// StatementOutcome: the answer of one statement, one of four kinds in this order: Rows (the
// answer rows of a query), Written (the rows a write or DDL statement wrote), Plan (an EXPLAIN
// text or a fixed statement text) and Message (notices joined by "; ").
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "lang/src/run/row_answer.h"

namespace zorvial::lang {

struct StatementOutcome {
  struct Rows {
    RowAnswer answer;
    bool operator==(const Rows&) const = default;
  };
  struct Written {
    uint64_t count = 0;
    bool operator==(const Written&) const = default;
  };
  struct Plan {
    std::string text;
    bool operator==(const Plan&) const = default;
  };
  struct Message {
    std::string text;
    bool operator==(const Message&) const = default;
  };

  // Kinds 0 to 3 in this order.
  std::variant<Rows, Written, Plan, Message> value;

  static StatementOutcome written(uint64_t count) { return {Written{count}}; }
  size_t kind() const { return value.index(); }
  bool operator==(const StatementOutcome&) const = default;
};

// The Message answer of a statement whose own text is `text`: the compiler's notices, then
// `text`, joined by "; ". `notices` is left as it is.
StatementOutcome notice_outcome(std::span<const std::string> notices, std::string text);

}  // namespace zorvial::lang
