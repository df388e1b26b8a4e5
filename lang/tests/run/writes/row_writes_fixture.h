// Row and edge-table writes compiled from SQL and executed in the writer's open transaction: a
// table `t` (name TEXT, n INT under a scalar index, r REAL, j JSONB), the `people` rows and
// edge tables of the edge fixture, and verbs that run a statement and read the rows back.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "core/engine/src/catalog/collections/external_keys.h"
#include "core/engine/src/catalog/collections/restore.h"
#include "core/engine/src/json/json_text.h"
#include "lang/src/run/writes/row_writes.h"
#include "lang/tests/run/edge_table_fixture.h"

namespace zorvial::lang::testing {

class RowWritesFixture : public EdgeTableFixture {
 protected:
  void SetUp() override {
    EdgeTableFixture::SetUp();
    t_ = table("t", {{"name", engine::Kind{engine::Kind::Text}},
                     {"n", engine::Kind{engine::Kind::Int}},
                     {"r", engine::Kind{engine::Kind::Real}},
                     {"j", engine::Kind{engine::Kind::Json}}});
    scalar_index(t_, "n", engine::Kind{engine::Kind::Int});
  }

  // Runs a compiled plan; "written N" or the error's display text.
  std::string execute(const WritePlan& plan) {
    ExecContext context{db(), budget_, interrupt_, {}, settings_};
    auto outcome = execute_row_write(plan, context);
    if (!outcome) return outcome.error().display();
    const auto* written = std::get_if<StatementOutcome::Written>(&outcome->value);
    return written ? "written " + std::to_string(written->count) : "another outcome";
  }

  // The plan of a write statement, or nothing (the failure is reported).
  std::optional<WritePlan> write_plan(const std::string& sql) {
    auto compiled = compile(sql);
    EXPECT_TRUE(compiled) << sql << ": " << compiled.error().display();
    if (!compiled) return std::nullopt;
    const auto* write = std::get_if<CompiledStatement::Write>(&compiled->value);
    EXPECT_NE(write, nullptr) << sql;
    if (write == nullptr) return std::nullopt;
    return write->plan;
  }

  std::string run(const std::string& sql) {
    auto compiled = compile(sql);
    if (!compiled) return compiled.error().display();
    const auto* write = std::get_if<CompiledStatement::Write>(&compiled->value);
    if (write == nullptr) return "not a write";
    return execute(write->plan);
  }

  // The stored row of `key` in `t` as compact JSON, or "absent".
  std::string row(const std::string& key) {
    auto found = engine::resolve_external_key(
        db(), t_, kernel::Bytes(reinterpret_cast<const uint8_t*>(key.data()), key.size()), false,
        false);
    EXPECT_TRUE(found) << found.error().display();
    if (!found || !*found) return "absent";
    return engine::to_json_text((*found)->document);
  }

  void rollback() {
    auto restored = engine::restore_catalog_after_rollback(db());
    ASSERT_TRUE(restored) << restored.error().display();
  }

  engine::CollectionId t_;
  engine::QueryBudget budget_;
  const engine::Interrupt* interrupt_ = nullptr;
  ReadSettings settings_;
};

}  // namespace zorvial::lang::testing
