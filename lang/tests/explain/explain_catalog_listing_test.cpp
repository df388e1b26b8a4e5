// The EXPLAIN text of a catalog listing: nine facts in their fixed order, one per line, each line
// ended by a line feed; the filters fact takes one line per filter.
#include "lang/src/explain/explain_catalog_listing.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zorvial::lang {
namespace explain_catalog_listing_test {

// Every case expects this line unchanged and last, whatever its rows, filters or limit. It carries
// no number taken from the listing, and its final line feed ends the whole text.
constexpr const char* kWork =
    "work: candidates = the rows above; no index is opened, no row is read, and the list is built "
    "once at prepare from the catalog readers (QL_CONTRACT §1, row \"catalog\")\n";

// Makes `count` identical one-value rows. Their content is irrelevant because the text states only
// how many there are: rows_of(3) leads to `rows: 3`.
std::vector<std::vector<RowValue>> rows_of(size_t count) {
  return std::vector<std::vector<RowValue>>(count, std::vector<RowValue>{RowValue::integer(1)});
}

// The whole text is compared for each listing, so the order of the facts, the indentation of the
// filters and the last line feed are all pinned.
TEST(ExplainCatalogListing, WritesTheNineFactsInOrder) {
  // The name is there for the failure message only and never reaches the function under test.
  struct Case {
    const char* name;
    // Filled by position in the cases below, so reordering the members of CatalogListing would
    // silently shift values between facts of the same type, such as the driver and the statement.
    CatalogListing listing;
    std::string expected;
  };
  // The first two cases separate absent from zero: no limit prints `none`, while a limit of 0
  // prints `0`. The third separates the counts: the driver text says 5 and is printed as given,
  // while `rows: 3` comes from the rows held. It also passes false then true as its last two
  // values and expects `distinct: false`, so the first of them is the one printed as distinct.
  const Case cases[] = {
      {"bare SHOW: nothing listed, nothing filtered",
       CatalogListing{std::nullopt,
                      {},
                      {},
                      "rows(db_tables): 0 row(s) built from the catalog at prepare",
                      "SHOW TABLES",
                      {},
                      std::nullopt,
                      false,
                      false},
       std::string("statement: SHOW TABLES\n"
                   "driver: rows(db_tables): 0 row(s) built from the catalog at prepare\n"
                   "columns: (none)\n"
                   "filters: (none)\n"
                   "order: catalog order\n"
                   "distinct: false\n"
                   "limit: none\n"
                   "rows: 0\n") +
           kWork},
      {"two filters, a descending order, DISTINCT and LIMIT 0",
       CatalogListing{0,
                      {"relname", "relkind"},
                      {},
                      "rows(pg_catalog.pg_class): 12 row(s) built from the catalog at prepare",
                      "SELECT DISTINCT relname, relkind FROM pg_catalog.pg_class WHERE relkind = "
                      "'r' AND relname <> 'x' ORDER BY relname DESC LIMIT 0",
                      {"relkind = 'r'", "relname <> 'x'"},
                      "relname DESC",
                      true,
                      true},
       std::string("statement: SELECT DISTINCT relname, relkind FROM pg_catalog.pg_class WHERE "
                   "relkind = 'r' AND relname <> 'x' ORDER BY relname DESC LIMIT 0\n"
                   "driver: rows(pg_catalog.pg_class): 12 row(s) built from the catalog at "
                   "prepare\n"
                   "columns: relname, relkind\n"
                   "filters:\n"
                   "  relkind = 'r'\n"
                   "  relname <> 'x'\n"
                   "order: relname DESC\n"
                   "distinct: true\n"
                   "limit: 0\n"
                   "rows: 0\n") +
           kWork},
      {"the rows fact counts what is answered, the driver what was built",
       CatalogListing{1234567,
                      {"name"},
                      rows_of(3),
                      "rows(db_tables): 5 row(s) built from the catalog at prepare",
                      "SELECT name FROM db_tables WHERE name LIKE 't%'",
                      {"name LIKE 't%'"},
                      "name ASC",
                      false,
                      true},
       std::string("statement: SELECT name FROM db_tables WHERE name LIKE 't%'\n"
                   "driver: rows(db_tables): 5 row(s) built from the catalog at prepare\n"
                   "columns: name\n"
                   "filters:\n"
                   "  name LIKE 't%'\n"
                   "order: name ASC\n"
                   "distinct: false\n"
                   "limit: 1234567\n"
                   "rows: 3\n") +
           kWork},
  };
  // EXPECT rather than ASSERT lets the remaining listings be checked after one fails, each failure
  // labelled with its case name.
  for (const Case& c : cases) EXPECT_EQ(explain_catalog_listing(c.listing), c.expected) << c.name;
}

}  // namespace explain_catalog_listing_test
}  // namespace zorvial::lang
