// Rows of a collection: a collection with a unique index on `email` receives a few thousand
// rows; a second row with a taken email is refused and the transaction rolled back (the
// committed rows stay, the abandoned ones vanish); rows are deleted; the database is reopened
// and rows are read by key and by scan beside the live row count.
#include <cstdio>
#include <string>

#include "core/engine/src/catalog/collections/external_keys.h"
#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/catalog/collections/restore.h"
#include "core/engine/src/catalog/collections/row_count.h"
#include "core/engine/src/catalog/collections/row_read.h"
#include "core/engine/src/json/json_text.h"
#include "core/engine/src/writes/row_delete.h"
#include "core/engine/src/writes/row_put.h"
#include "core/kernel/src/base/str.h"
#include "demo.h"

using namespace zorvial::engine;
using zorvial::kernel::str_cat;

namespace {

// Fills a collection batch by batch, provokes a refused write, rolls it back, deletes a third of
// the rows and checks the rest after a reopen. `person` builds each document from a number, so
// equal numbers give equal emails, which is how the refusal is triggered. Rows are addressed by
// `person-<i>` keys; `show` and `count` read them back through the open database.
// `flush_allocators` ends each batch, and writes made since the last one are lost on
// `restore_catalog_after_rollback`. The exit code is 0 only if both doomed writes were refused and
// the final scan agrees with the live count.
constexpr int kRows = 3000;

// A temporary string passed here lives until the end of the calling expression, so each result is
// used inside the call it is made for.
zorvial::kernel::Bytes bytes(const std::string& s) {
  return zorvial::kernel::Bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

JsonValue person(int i) {
  return check(parse_json_text(str_cat(R"({"name":"person )", i, R"(","email":"p)", i,
                                       R"(@example.org","age":)", 20 + i % 50, "}")),
               "document");
}

void show(Database& db, CollectionId people, const std::string& key) {
  auto row = check(resolve_external_key(db, people, bytes(key), false, true), "get");
  std::printf("    %s -> %s\n", key.c_str(),
              row ? to_json_text(row->document).c_str() : "(no row)");
}

// An absent count is read as 0.
uint64_t count(Database& db, CollectionId people) {
  return check(live_row_count(db, people), "count").value_or(0);
}

}  // namespace

int demo_collection(const std::string& dir) {
  std::printf("collection rows: database directory %s\n", dir.c_str());
  // Declared outside the block because the same id addresses the collection after the reopen.
  CollectionId people;
  {
    Database db = check(open_database(dir, StoreConfig{}), "open (create)");
    people = check(
        db.create_collection(
            "public", "people",
            {{"name", Kind{Kind::Text}}, {"email", Kind{Kind::Text}}, {"age", Kind{Kind::Int}}}, {},
            {}),
        "create people");
    IndexRequest unique_email;
    unique_email.collection = people;
    unique_email.name = "people_email";
    unique_email.field = "email";
    unique_email.kind = Kind{Kind::Text};
    unique_email.unique = true;
    unique_email.per_index_tree = true;
    check(create_index(db, unique_email), "create the unique index");
    check(flush_allocators(db), "commit the catalog");

    for (int i = 0; i < kRows; ++i) {
      check(put_entry(db, people, str_cat("person-", i), person(i)), "put");
      // Commits after rows 999, 1999 and 2999. With a `kRows` that is not a multiple of 1000, the
      // tail would stay uncommitted and vanish in the rollback further down.
      if (i % 1000 == 999) check(flush_allocators(db), "commit");
    }
    std::printf("  put %d rows in transactions of 1000; live row count %llu\n", kRows,
                (unsigned long long)count(db, people));

    // A transaction that adds a row and then one whose email is taken.
    check(put_entry(db, people, "newcomer", person(kRows)), "put newcomer");
    // The key is new; only the email collides, with that of person-7.
    auto refused = put_entry(db, people, "copycat", person(7));
    std::printf("  a second row with p7@example.org: %s\n",
                refused ? "ACCEPTED" : refused.error().display().c_str());
    // Email p3001 is free, so a refusal here comes from the state the failed write left the
    // transaction in, not from a duplicate.
    auto next = put_entry(db, people, "later", person(kRows + 1));
    std::printf("  the next write in that transaction: %s\n",
                next ? "ACCEPTED" : next.error().display().c_str());
    check(restore_catalog_after_rollback(db), "roll back");
    std::printf("  rolled back: newcomer %s, live row count %llu\n",
                check(resolve_external_key(db, people, bytes("newcomer"), false, false), "get")
                    ? "STILL THERE"
                    : "gone",
                (unsigned long long)count(db, people));

    int deleted = 0;
    // Hits 0, 3, ... 2997, which is 1000 rows and leaves 2000. The sum adds up what `delete_row`
    // returns, not the passes of the loop.
    for (int i = 0; i < kRows; i += 3)
      deleted += check(delete_row(db, people, bytes(str_cat("person-", i))), "delete");
    check(flush_allocators(db), "commit the deletes");
    std::printf("  deleted every third row (%d rows) and committed\n", deleted);
    if (refused || next) return 1;
  }

  Database db = check(open_database(dir, StoreConfig{}), "reopen");
  std::printf("  reopened; live row count %llu; by key:\n", (unsigned long long)count(db, people));
  // 0 is a multiple of 3, so this row was deleted and prints as (no row); 1 and 2999 are not, so
  // those two are still there.
  show(db, people, "person-0");
  show(db, people, "person-1");
  show(db, people, "person-2999");
  RowScan scan = check(open_row_scan(db, people, std::nullopt), "scan");
  uint64_t scanned = 0;
  std::printf("  by scan, the first three:\n");
  while (auto row = check(scan.next(), "scan")) {
    // The counter moves for every row, while only the passes that find it at 0, 1 or 2 print.
    if (scanned++ < 3)
      std::printf("    %s -> %s\n", row->external_key.c_str(), to_json_text(row->document).c_str());
  }
  std::printf("  the scan saw %llu rows\n", (unsigned long long)scanned);
  return scanned == count(db, people) ? 0 : 1;
}
