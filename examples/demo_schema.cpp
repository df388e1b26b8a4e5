// Schema changes: a collection is altered under rows already written (they read back with the
// layout they were written with); unique indexes are built over rows already there, one
// accepted and one refused over duplicate values and dropped again; and a collection holding
// rows, an index and edges is dropped in bounded steps, each committed on its own, printing
// what each step removed.
#include <cstdio>
#include <string>

#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/index_drop.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/catalog/collections/names.h"
#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/catalog/collections/restore.h"
#include "core/engine/src/catalog/collections/row_read.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/index/graph/graph_dictionary.h"
#include "core/engine/src/index/graph/link.h"
#include "core/engine/src/json/json_text.h"
#include "core/engine/src/writes/drop_collection_steps.h"
#include "core/engine/src/writes/index_build.h"
#include "core/engine/src/writes/row_put.h"
#include "core/kernel/src/base/str.h"
#include "demo.h"

using namespace zorvial::engine;
using zorvial::kernel::str_cat;

namespace {

// Alters, indexes and drops collections that already hold rows. `alter_books` writes rows on both
// sides of a layout change and hands them to `build_unique` twice, once for a field with distinct
// values and once for a field with a repeated one. It returns the id of `books`, whose first row
// is the target of all the edges that `drop_authors` creates before dropping its own collection.
// Commits separate the stages, which decides what a rollback can undo.
JsonValue json(const std::string& text) { return check(parse_json_text(text), "document"); }

void print_rows(Database& db, CollectionId collection) {
  RowScan scan = check(open_row_scan(db, collection, std::nullopt), "scan");
  while (auto row = check(scan.next(), "scan"))
    std::printf("    %s -> %s\n", row->external_key.c_str(), to_json_text(row->document).c_str());
}

// CREATE UNIQUE INDEX over rows already there: register, commit, build, commit. A build that
// meets a duplicate is rolled back and its half-built index dropped.
void build_unique(Database& db, CollectionId books, const char* name, const char* field,
                  Kind kind) {
  IndexRequest request;
  request.collection = books;
  request.name = name;
  request.field = field;
  request.kind = kind;
  request.unique = true;
  request.per_index_tree = true;
  IndexId index = check(create_index(db, request), "create the index");
  // Committing the registration before the build matters when the build fails: the rollback then
  // undoes only the build, and `index` still names a registered index that can be dropped.
  check(flush_allocators(db), "commit");
  auto built = build_index_step(db, index, 256);
  if (built) {
    check(flush_allocators(db), "commit");
    std::printf("  CREATE UNIQUE INDEX %s (%s) over the rows: built\n", name, field);
    return;
  }
  std::printf("  CREATE UNIQUE INDEX %s (%s) over the rows: %s\n", name, field,
              built.error().display().c_str());
  // The rollback comes first, so that the drop is new work outside the failed transaction; in the
  // other order it would be undone along with the build.
  check(restore_catalog_after_rollback(db), "roll back");
  check(begin_drop_index(db, index), "drop the half-built index");
  // Each call does part of the drop and returns true once it is finished. All the steps share the
  // single commit after the loop.
  while (!check(finish_drop_index(db, index), "drop step")) {
  }
  check(flush_allocators(db), "commit");
  std::printf("    rolled back; the half-built index is dropped\n");
}

// Alters `books` between two batches of rows: the first batch keeps its layout.
CollectionId alter_books(Database& db) {
  CollectionId books =
      check(db.create_collection("public", "books",
                                 {{"title", Kind{Kind::Text}}, {"year", Kind{Kind::Int}}}, {}, {}),
            "create books");
  check(flush_allocators(db), "commit");
  // Has to stay the first put into `books`: `drop_authors` addresses this row as sequence 1.
  check(put_entry(db, books, "dune", json(R"({"title":"Dune","year":1965})")), "put");
  check(put_entry(db, books, "emma", json(R"({"title":"Emma","year":1815})")), "put");
  check(flush_allocators(db), "commit");
  // Takes the complete field list, not just the addition, so title and year are repeated here. The
  // result is the number of the new layout.
  uint32_t layout = check(
      db.alter_collection(
          books,
          {{"title", Kind{Kind::Text}}, {"year", Kind{Kind::Int}}, {"isbn", Kind{Kind::Text}}}, {},
          {}),
      "alter books");
  check(flush_allocators(db), "commit");
  std::printf("  altered books: added isbn, layout %u; no row was rewritten\n", layout);
  check(put_entry(db, books, "ulysses",
                  json(R"({"title":"Ulysses","year":1922,"isbn":"978-0-19-953567-5"})")),
        "put");
  check(flush_allocators(db), "commit");
  std::printf("  rows before and after the alter:\n");
  print_rows(db, books);
  // The year 1815 repeats that of emma, while the isbn is new. The `j` delimiter is needed because
  // the title contains `)"`, which would end a plain raw string early.
  check(put_entry(db, books, "emma-annotated",
                  json(R"j({"title":"Emma (annotated)","year":1815,"isbn":"978-0-14-143958-7"})j")),
        "put");
  check(flush_allocators(db), "commit");
  // Dune and emma have no isbn at all. The build is expected to succeed, so two missing values do
  // not count as duplicates.
  build_unique(db, books, "books_isbn", "isbn", Kind{Kind::Text});
  // Emma and emma-annotated share 1815, so this build takes the failure path and `books` ends up
  // without the index.
  build_unique(db, books, "books_year", "year", Kind{Kind::Int});
  return books;
}

// `authors` gets rows, an index and "wrote" edges to `books`, then is dropped with CASCADE.
void drop_authors(Database& db, CollectionId books) {
  CollectionId authors =
      check(db.create_collection("public", "authors", {{"name", Kind{Kind::Text}}}, {}, {}),
            "create authors");
  IndexRequest by_name;
  by_name.collection = authors;
  by_name.name = "authors_name";
  by_name.field = "name";
  by_name.kind = Kind{Kind::Text};
  // Created while the collection is empty and not marked unique, so no build step follows as it
  // does in `build_unique`.
  check(create_index(db, by_name), "create the index");
  check(flush_allocators(db), "commit");

  // Assembled by hand, on the strength of dune being the first row put into `books`.
  EntityId dune{books, 1};
  check(admit_graph_feature(db), "graph feature");
  // Each author gets one edge to the same book. The 600 rows and 600 edges form a single
  // transaction, committed after the loop.
  for (int i = 0; i < 600; ++i) {
    EntityId author = check(put_entry(db, authors, str_cat("author-", i),
                                      json(str_cat(R"({"name":"author )", i, R"("})"))),
                            "put");
    check(link(db, author, "wrote", dune, JsonValue::object({})), "link");
  }
  check(flush_allocators(db), "commit");
  std::printf("  authors: 600 rows, index authors_name, 600 edges `wrote` to books/dune\n");

  // Every author has an edge, so RESTRICT is refused; the CASCADE call below then starts the drop
  // afresh.
  auto restrict = begin_drop_collection(db, authors, DropMode::Restrict);
  std::printf("  DROP ... RESTRICT: %s\n",
              restrict ? "STARTED" : restrict.error().display().c_str());
  check(begin_drop_collection(db, authors, DropMode::Cascade), "begin the drop");
  std::printf("  DROP ... CASCADE, one committed step at a time:\n");
  // Has no upper bound and ends only when a step reports `done`. The commit follows each step
  // before that test, so the last step is committed too and finished steps do not depend on later
  // ones.
  for (int step = 1;; ++step) {
    DropStepResult done = check(drop_collection_step(db, authors), "drop step");
    check(flush_allocators(db), "commit the step");
    // The phase is printed only while work remains. The string from `str_cat` is a temporary that
    // lives until `printf` returns, so its `c_str()` stays valid for the call.
    std::printf("    step %2d removed %3llu entries (total %4llu); %s\n", step,
                (unsigned long long)done.removed, (unsigned long long)done.total,
                done.done ? "done" : str_cat("next: ", drop_phase_name(done.phase)).c_str());
    if (done.done) break;
  }
  // `check` deals with a failed lookup, and the `!` tests for a lookup that worked but found no
  // such name.
  bool gone = !check(resolve_collection(db, "public", "authors"), "resolve");
  // Dune belongs to the other collection, so it must still be readable although all 600 edges that
  // led to it are gone.
  std::printf("  authors %s; books/dune still reads %s\n",
              gone ? "no longer resolves" : "STILL RESOLVES",
              check(read_row_document(db, dune), "read") ? "back" : "NOTHING");
  // The function returns nothing, so failure ends the process directly. `std::exit` does not run
  // the destructors of local objects, so the database held by `demo_schema` is not closed on this
  // path.
  if (restrict || !gone) std::exit(1);
}

}  // namespace

int demo_schema(const std::string& dir) {
  std::printf("schema changes: database directory %s\n", dir.c_str());
  Database db = check(open_database(dir, StoreConfig{}), "open (create)");
  CollectionId books = alter_books(db);
  drop_authors(db, books);
  return 0;
}
