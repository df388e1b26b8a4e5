/*
 * Pins the exact text of engine errors and identifiers, and the conversion of an engine error into
 * a query error. The expected strings are written out in full, so a change to a name, a field
 * order, the quoting or the indentation fails here. One-line, indented and hexadecimal forms are
 * covered, all of them built from plain values without a database.
 */
#include "core/engine/src/base/error.h"

#include <gtest/gtest.h>

namespace zorvial::engine {
namespace error_test {

using kernel::debug_string;

// Some kernel errors change shape on the way in: an unsupported format becomes the engine's own
// Unsupported with a sentence, while the others shown stay wrapped in Kernel(...). Quotes and
// newlines inside a message come out escaped, and the resource numbered 16 prints as Deadline.
TEST(EngineError, DisplayFormsByTable) {
  struct Case {
    Error error;
    const char* display;
  } cases[] = {
      {Error(KernelError::writer_locked()), "Kernel(WriterLocked)"},
      {Error::invalid_input("scalar Text value required"),
       "InvalidInput(\"scalar Text value required\")"},
      {Error::not_found("graph endpoint"), "NotFound(\"graph endpoint\")"},
      {Error::failed(), "Failed"},
      {Error::already_exists(), "AlreadyExists"},
      {Error::read_only(), "ReadOnly"},
      {Error::cancelled(), "Cancelled"},
      {Error::corrupt("truncated \"record\"\n"), "Corrupt(\"truncated \\\"record\\\"\\n\")"},
      {Error(KernelError::unsupported_format(3)),
       "Unsupported(\"zorvial disk format 3; this build reads v2\")"},
      {Error::budget_exceeded(BudgetResource::Candidates, 100, 101),
       "BudgetExceeded { resource: Candidates, limit: 100, attempted: 101 }"},
      {Error::budget_exceeded(static_cast<BudgetResource>(16), 1, 2),
       "BudgetExceeded { resource: Deadline, limit: 1, attempted: 2 }"},
      {Error::constraint("23505", "dup"), "Constraint { sqlstate: \"23505\", message: \"dup\" }"},
      {Error(KernelError::corrupt(7, "bad magic")),
       "Kernel(Corrupt { page_no: 7, why: \"bad magic\" })"},
      {Error(KernelError::resource_limit("page-WAL wal_bytes allowance")),
       "Kernel(ResourceLimit(\"page-WAL wal_bytes allowance\"))"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.display);
}

TEST(EngineError, PrettyDebugSpreadsFieldsButDisplayStaysOneLine) {
  Error e(KernelError::corrupt(7, "bad magic"));
  EXPECT_EQ(debug_string(e, true),
            "Kernel(\n    Corrupt {\n        page_no: 7,\n        why: \"bad magic\",\n    },\n)");
  // Asking for the indented form does not affect display(), which keeps to one line.
  EXPECT_EQ(e.display(), "Kernel(Corrupt { page_no: 7, why: \"bad magic\" })");
  EntityId id{CollectionId{3}, 17};
  EXPECT_EQ(debug_string(id), "EntityId { collection: CollectionId(3), sequence: 17 }");
  EXPECT_EQ(debug_string(id, true),
            "EntityId {\n    collection: CollectionId(\n        3,\n    ),\n    sequence: 17,\n}");
  // The third argument switches integers to hexadecimal: 17 becomes 11, while 3 reads the same in
  // both bases.
  EXPECT_EQ(debug_string(id, false, true),
            "EntityId { collection: CollectionId(3), sequence: 11 }");
}

TEST(EngineError, IdentityForms) {
  EXPECT_EQ(debug_string(Kind::vector(384)), "Vector(384)");
  EXPECT_EQ(debug_string(Kind{Kind::Point}), "Point");
  std::string s;
  // The formatter appends to the string it is given, so the result is read from `s`.
  kernel::DebugFmt f(s);
  debug_sort_direction(f, SortDirection::Descending);
  EXPECT_EQ(s, "Descending");
  EdgeKey k{{CollectionId{1}, 2}, GraphContextId{3}, EdgeTypeId{4}, {CollectionId{5}, 6}};
  EXPECT_EQ(debug_string(k),
            "EdgeKey { source: EntityId { collection: CollectionId(1), sequence: 2 }, context: "
            "GraphContextId(3), edge_type: EdgeTypeId(4), destination: EntityId { collection: "
            "CollectionId(5), sequence: 6 } }");
  EXPECT_EQ(debug_string(IndexId{9}), "IndexId(9)");
  EXPECT_STREQ(budget_resource_name(BudgetResource::ListBytes), "ListBytes");
}

TEST(EngineError, QueryErrorConversion) {
  EXPECT_EQ(QueryError(Error::cancelled()).kind(), QueryError::Kind::Cancelled);
  QueryError failed(Error::failed());
  EXPECT_EQ(debug_string(failed), "Database(Failed)");
  QueryError budget(Error::budget_exceeded(BudgetResource::Deadline, 5, 6));
  // A budget refusal keeps its own kind instead of being wrapped as Database(...), as Failed is
  // above. The kind is asserted first because the limit belongs to that kind.
  ASSERT_EQ(budget.kind(), QueryError::Kind::BudgetExceeded);
  EXPECT_EQ(budget.limit(), 5u);
  EXPECT_EQ(debug_string(budget), "BudgetExceeded { resource: Deadline, limit: 5, attempted: 6 }");
}

}  // namespace error_test
}  // namespace zorvial::engine
