// The graph: rows of two collections are linked with two edge types, their neighbours listed in
// both directions, an edge unlinked, a row with edges deleted (its edges go with it), and a
// collection whose rows have edges dropped: refused under RESTRICT, done under CASCADE.
#include <cstdio>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/names.h"
#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/catalog/collections/row_read.h"
#include "core/engine/src/index/graph/graph_dictionary.h"
#include "core/engine/src/index/graph/link.h"
#include "core/engine/src/index/graph/neighbours.h"
#include "core/engine/src/index/graph/unlink.h"
#include "core/engine/src/json/json_text.h"
#include "core/engine/src/writes/drop_collection_steps.h"
#include "core/engine/src/writes/row_delete.h"
#include "core/engine/src/writes/row_put.h"
#include "demo.h"

using namespace zorvial::engine;

namespace {

// Links people and cities in a small graph and prints neighbour lists after each change, so that
// every removal can be seen from the rows at the other end. Rows are put first because `link`
// takes the entity ids that `put_entry` returns. `show` turns an edge type name into its id, asks
// for the neighbours in one direction and passes them to `keys`, which reads each row for its key.
// Each round of changes is committed before it is shown. The exit code depends only on the
// RESTRICT drop being refused.
JsonValue json(const std::string& text) { return check(parse_json_text(text), "document"); }

zorvial::kernel::Bytes bytes(const std::string& s) {
  return zorvial::kernel::Bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// An entity whose row cannot be found prints as "?" instead of being skipped, so the list keeps
// one item per neighbour. An empty list prints as (none).
std::string keys(Database& db, const std::vector<EntityId>& entities) {
  std::string out;
  for (EntityId entity : entities) {
    auto row = check(read_row_document(db, entity), "read");
    out += (out.empty() ? "" : ", ") + (row ? row->external_key : std::string("?"));
  }
  return out.empty() ? "(none)" : out;
}

// Direction 0 lists what the entity points to, and 1, printed as "<-", lists what points to it.
// The type name is looked up on each call, so it must be known to the database by then.
void show(Database& db, const char* label, EntityId entity, const char* type, uint16_t direction) {
  NeighbourRequest request;
  request.entity = entity;
  request.edge_type = check(lookup_edge_type(db, type), "edge type");
  request.direction = direction;
  std::printf("    %s %s: %s\n", label, direction == 0 ? "->" : "<-",
              keys(db, check(neighbours(db, request), "neighbours")).c_str());
}

}  // namespace

int demo_graph(const std::string& dir) {
  std::printf("graph: database directory %s\n", dir.c_str());
  Database db = check(open_database(dir, StoreConfig{}), "open (create)");
  CollectionId people =
      check(db.create_collection("public", "people", {{"name", Kind{Kind::Text}}}, {}, {}),
            "create people");
  CollectionId cities =
      check(db.create_collection("public", "cities", {{"name", Kind{Kind::Text}}}, {}, {}),
            "create cities");
  check(admit_graph_feature(db), "graph feature");
  // The key serves as the name as well and is pasted into the JSON text unescaped, so it must not
  // contain quotes or backslashes.
  auto person = [&](const char* key) {
    return check(put_entry(db, people, key, json(std::string(R"({"name":")") + key + "\"}")),
                 "put");
  };
  auto city = [&](const char* key) {
    return check(put_entry(db, cities, key, json(std::string(R"({"name":")") + key + "\"}")),
                 "put");
  };
  EntityId ada = person("ada"), bo = person("bo"), cy = person("cy");
  EntityId oslo = city("oslo"), lima = city("lima");
  // Edges without properties carry an empty object; only ada -> bo has one, `since`.
  JsonValue none = JsonValue::object({});
  check(link(db, ada, "knows", bo, json(R"({"since":2019})")), "link");
  check(link(db, ada, "knows", cy, none), "link");
  check(link(db, bo, "knows", cy, none), "link");
  check(link(db, ada, "lives_in", oslo, none), "link");
  check(link(db, bo, "lives_in", oslo, none), "link");
  check(link(db, cy, "lives_in", lima, none), "link");
  check(flush_allocators(db), "commit");
  std::printf("  linked 3 people with `knows` and to 2 cities with `lives_in`:\n");
  // The three lists hold bo and cy for ada, ada and bo for cy, and ada and bo for oslo.
  show(db, "ada knows", ada, "knows", 0);
  show(db, "cy knows", cy, "knows", 1);
  show(db, "oslo lives_in", oslo, "lives_in", 1);

  // Removes this one edge; bo -> cy has the same type and stays. Ada is left with bo.
  check(unlink(db, ada, "knows", cy), "unlink");
  check(flush_allocators(db), "commit");
  std::printf("  unlinked ada -> cy:\n");
  show(db, "ada knows", ada, "knows", 0);

  // Bo has edges both ways: ada -> bo, bo -> cy and bo -> oslo. Once they are gone, ada knows no
  // one and oslo keeps only ada.
  check(delete_row(db, people, bytes("bo")), "delete bo");
  check(flush_allocators(db), "commit");
  std::printf("  deleted bo, and with it its edges:\n");
  show(db, "ada knows", ada, "knows", 0);
  show(db, "oslo lives_in", oslo, "lives_in", 1);

  // Ada -> oslo and cy -> lima still end in this collection, which is what RESTRICT refuses.
  auto refused = begin_drop_collection(db, cities, DropMode::Restrict);
  std::printf("  DROP cities RESTRICT: %s\n",
              refused ? "STARTED" : refused.error().display().c_str());
  // The refused attempt started nothing, so the drop is begun again with CASCADE before
  // `drop_collection_and_flush` carries it out.
  check(begin_drop_collection(db, cities, DropMode::Cascade), "begin the drop");
  uint64_t removed = check(drop_collection_and_flush(db, cities), "drop");
  std::printf("  DROP cities CASCADE: done, %llu entries removed; cities %s\n",
              (unsigned long long)removed,
              check(resolve_collection(db, "public", "cities"), "resolve") ? "STILL RESOLVES"
                                                                           : "no longer resolves");
  // Asks from the surviving side: (none) shows that the edge went with the city, whereas a
  // leftover edge would still be listed here.
  show(db, "ada lives_in", ada, "lives_in", 0);
  return refused ? 1 : 0;
}
