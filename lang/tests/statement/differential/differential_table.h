// The table every differential run works on: int, real, text and bool columns, each under a
// scalar index, filled with kRows random rows put in a shuffled order, and the compilation of
// one statement over it. ZV_DIFF_SEED runs another seed than the fixed one.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "lang/src/statement/compile_statement.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/tests/sql/compile_fixture.h"
#include "lang/tests/statement/differential/statements.h"

namespace zorvial::lang::differential {

inline uint64_t differential_seed() {
  const char* text = std::getenv("ZV_DIFF_SEED");
  return text ? std::strtoull(text, nullptr, 0) : 0x44d1ff;
}

class DifferentialTable : public testing::CompileFixture {
 protected:
  static constexpr size_t kRows = 150;

  void SetUp() override {
    CompileFixture::SetUp();
    std::vector<engine::LayoutField> fields = {{"i", engine::Kind{engine::Kind::Int}},
                                               {"r", engine::Kind{engine::Kind::Real}},
                                               {"s", engine::Kind{engine::Kind::Text}},
                                               {"b", engine::Kind{engine::Kind::Bool}}};
    d_ = table("d", fields);
    for (const engine::LayoutField& field : fields) scalar_index(d_, field.name, field.kind);
  }

  void put_rows(Generator& g) {
    std::vector<size_t> order(kRows);
    for (size_t n = 0; n < kRows; ++n) order[n] = n;
    std::shuffle(order.begin(), order.end(), g.engine());
    for (size_t n : order) {
      auto put = engine::put_entry(db(), d_, g.row_key(n), g.document());
      ASSERT_TRUE(put) << put.error().display();
    }
    commit();
  }

  // The compilation of `sql`, or the refusal's text (a parse refusal marked as such).
  std::variant<CompileOutcome, std::string> compile_outcome(const std::string& sql) {
    auto parsed = parse(sql);
    if (!parsed) return "parse: " + parsed.error().display();
    std::vector<std::string> notices;
    auto compiled = compile_statement(db(), std::move(*parsed), {}, notices);
    if (!compiled) return compiled.error().display();
    return std::move(*compiled);
  }

  engine::CollectionId d_;
};

}  // namespace zorvial::lang::differential
