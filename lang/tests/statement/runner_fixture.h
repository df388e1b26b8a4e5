// A session over one small table for the statement runner's tests: t (name TEXT, a INT, meta
// JSONB) indexed on a and on meta->>'tier', holding k1 … k4 with a = 1 … 4 and the tiers gold,
// free, gold, free. Outcomes are compared as lines: one per answer row (its values' descriptions
// joined by a space), or one naming the other kinds and their payload, or "error: " and the error's
// display.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "lang/src/base/param_value.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/run/statement_outcome.h"
#include "lang/tests/support/session_fixture.h"

namespace zorvial::lang::testing {

using Lines = std::vector<std::string>;

class RunnerFixture : public SessionFixture {
 protected:
  void SetUp() override;

  // The parameters of a JSON text as the C calls read them ("" gives none).
  static std::vector<ParamValue> params(std::string_view json);
  static Lines lines_of(const QlResult<StatementOutcome>& outcome);
  // An EXPLAIN text without the count of its pool line: it counts every page access of the
  // process, so two runs never agree on it.
  static std::string without_pool_count(std::string text);

  // The lines of `sql` run through the session, committed or rolled back.
  Lines answer(std::string_view sql, std::string_view json = "");
};

}  // namespace zorvial::lang::testing
