// The schema-change executors' tests: statements parsed, compiled and executed against a
// database made in the test, or plans built by hand where the compiler would refuse first;
// then the catalog read back, also after a reopen.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/external_keys.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/catalog/collections/restore.h"
#include "core/engine/src/writes/row_put.h"
#include "lang/src/catalog/relation_names.h"
#include "lang/src/run/exec_context.h"
#include "lang/src/run/schema/schema_changes.h"
#include "lang/tests/sql/ddl/ddl_fixture.h"

namespace zorvial::lang::testing {

class SchemaExecFixture : public DdlFixture {
 protected:
  // The plan executed with the compiler's `notices`.
  QlResult<StatementOutcome> execute(const WritePlan& plan, std::vector<std::string> notices = {}) {
    const engine::QueryBudget budget;
    ReadSettings settings;
    ExecContext context{db(), budget, nullptr, notices, settings};
    return execute_schema_change(plan, context);
  }

  // `sql` compiled and executed; a compile error is the answer. A Notice plan answers its text
  // as a Message, as the dispatcher does.
  QlResult<StatementOutcome> run(const std::string& sql) {
    Compiled compiled = compile(sql);
    if (!compiled.statement) return std::unexpected(compiled.statement.error());
    const auto* write = std::get_if<CompiledStatement::Write>(&compiled.statement->value);
    if (write == nullptr) return std::unexpected(QlError::engine("not a write: " + sql));
    if (const auto* notice = std::get_if<WritePlan::Notice>(&write->plan.value))
      return notice_outcome(compiled.notices, notice->text);
    return execute(write->plan, compiled.notices);
  }

  // "written N", "message: {text}", or the error's display text.
  static std::string shown(const QlResult<StatementOutcome>& outcome) {
    if (!outcome) return outcome.error().display();
    if (const auto* written = std::get_if<StatementOutcome::Written>(&outcome->value))
      return "written " + std::to_string(written->count);
    if (const auto* message = std::get_if<StatementOutcome::Message>(&outcome->value))
      return "message: " + message->text;
    return "outcome kind " + std::to_string(outcome->kind());
  }

  std::string outcome_of(const std::string& sql) { return shown(run(sql)); }
  std::string outcome_of(const WritePlan& plan) { return shown(execute(plan)); }

  void reopen() {
    db_.reset();
    db_.emplace(engine::testing::open_ok(dir_.sub("db")));
  }

  void rollback() {
    auto restored = engine::restore_catalog_after_rollback(db());
    ASSERT_TRUE(restored) << restored.error().display();
  }

  // The collection the internal qualified name names, if any.
  std::optional<engine::CollectionId> collection(const std::string& qualified) {
    auto found = resolve_qualified_collection(db(), qualified);
    EXPECT_TRUE(found) << found.error().display();
    return found ? *found : std::nullopt;
  }

  // The names of the collection's registered indexes, in id order, each with its state
  // ("name" ready, "name?" building, "name-" dropping).
  std::vector<std::string> indexes(engine::CollectionId collection) {
    auto listed = engine::collection_indexes(db(), collection);
    EXPECT_TRUE(listed) << listed.error().display();
    std::vector<std::string> names;
    if (!listed) return names;
    for (const engine::IndexDescriptor& index : *listed) {
      const char* mark = index.state == engine::IndexState::Ready      ? ""
                         : index.state == engine::IndexState::Building ? "?"
                                                                       : "-";
      names.push_back(index.name + mark);
    }
    return names;
  }

  std::vector<std::string> fields(engine::CollectionId collection) {
    auto layout = engine::collection_layout(db(), collection);
    EXPECT_TRUE(layout) << layout.error().display();
    std::vector<std::string> names;
    if (layout)
      for (const engine::LayoutField& field : layout->fields) names.push_back(field.name);
    return names;
  }

  // A row put into the open transaction, not committed.
  void put_uncommitted(engine::CollectionId collection, const std::string& key,
                       const std::string& doc) {
    auto put = engine::put_entry(db(), collection, key, engine::testing::json(doc));
    ASSERT_TRUE(put) << key << ": " << put.error().display();
  }

  // Whether the collection holds a row keyed `key`.
  bool has_row(engine::CollectionId collection, const std::string& key) {
    auto found = engine::resolve_external_key(
        db(), collection, kernel::Bytes(reinterpret_cast<const uint8_t*>(key.data()), key.size()),
        false, false);
    EXPECT_TRUE(found) << found.error().display();
    return found && found->has_value();
  }
};

}  // namespace zorvial::lang::testing
