// The exported graph calls: link, link with properties, unlink and neighbours, all in graph
// context 0.
//
// The writes run as one write each on the writer (commit on success, rollback on any body
// error) and record the edge type they touched while somebody subscribes; neighbours checks
// its limit before any lock, then reads the read view and prints its answer after the view
// is let go.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "dist/api/handle.h"
#include "dist/src/calls/graph.h"

namespace zorvial::dist {
namespace {

// The five strings of an edge, read in argument order.
struct EdgeArgs {
  RowAddress from;
  std::string_view edge_type;
  RowAddress to;
};

std::optional<EdgeArgs> read_edge_args(const char* from_collection, const char* from_key,
                                       const char* edge_type, const char* to_collection,
                                       const char* to_key) {
  auto fc = c_str_arg(from_collection, "from_collection");
  if (!fc) return std::nullopt;
  auto fk = c_str_arg(from_key, "from_key");
  if (!fk) return std::nullopt;
  auto type = c_str_arg(edge_type, "edge_type");
  if (!type) return std::nullopt;
  auto tc = c_str_arg(to_collection, "to_collection");
  if (!tc) return std::nullopt;
  auto tk = c_str_arg(to_key, "to_key");
  if (!tk) return std::nullopt;
  return EdgeArgs{{*fc, *fk}, *type, {*tc, *tk}};
}

int32_t link_call(Db& d, const EdgeArgs& edge, const engine::JsonValue& properties,
                  std::string_view call) {
  auto linked = d.write(
      [&](WriterGuard& guard) -> DbResult<void> {
        engine::EdgeKey key =
            ZV_TRY(link_rows(guard.database(), edge.from, edge.edge_type, edge.to, properties));
        record_edge_type_change(guard, key.edge_type);
        return {};
      },
      call);
  if (!linked) return fail_with(-1, linked.error());
  return 0;
}

}  // namespace
}  // namespace zorvial::dist

using namespace zorvial::dist;  // NOLINT: the exported calls are thin frames over the library
namespace engine = zorvial::engine;

extern "C" {

int32_t zorvial_link(zorvial_db* db, const char* from_collection, const char* from_key,
                     const char* edge_type, const char* to_collection, const char* to_key) {
  return with_db<int32_t>(-1, db, [&](Db& d) -> int32_t {
    auto edge = read_edge_args(from_collection, from_key, edge_type, to_collection, to_key);
    if (!edge) return -1;
    return link_call(d, *edge, engine::JsonValue(engine::JsonObject{}), "zorvial_link");
  });
}

int32_t zorvial_link_with(zorvial_db* db, const char* from_collection, const char* from_key,
                          const char* edge_type, const char* to_collection, const char* to_key,
                          const char* properties) {
  return with_db<int32_t>(-1, db, [&](Db& d) -> int32_t {
    auto edge = read_edge_args(from_collection, from_key, edge_type, to_collection, to_key);
    if (!edge) return -1;
    auto props = parse_json_arg(properties, "properties");
    if (!props) return -1;
    return link_call(d, *edge, *props, "zorvial_link_with");
  });
}

int32_t zorvial_unlink(zorvial_db* db, const char* from_collection, const char* from_key,
                       const char* edge_type, const char* to_collection, const char* to_key) {
  return with_db<int32_t>(-1, db, [&](Db& d) -> int32_t {
    auto edge = read_edge_args(from_collection, from_key, edge_type, to_collection, to_key);
    if (!edge) return -1;
    auto removed = d.write(
        [&](WriterGuard& guard) -> DbResult<bool> {
          UnlinkOutcome outcome =
              ZV_TRY(unlink_rows(guard.database(), edge->from, edge->edge_type, edge->to));
          if (outcome.edge_type) record_edge_type_change(guard, *outcome.edge_type);
          return outcome.removed;
        },
        "zorvial_unlink");
    if (!removed) return fail_with(-1, removed.error());
    return *removed ? 1 : 0;
  });
}

char* zorvial_neighbours(zorvial_db* db, const char* collection, const char* key,
                         const char* edge_type, int32_t direction, size_t limit) {
  return with_db<char*>(nullptr, db, [&](Db& d) -> char* {
    auto name = c_str_arg(collection, "collection");
    if (!name) return nullptr;
    auto row_key = c_str_arg(key, "key");
    if (!row_key) return nullptr;
    std::optional<std::string_view> type;
    if (edge_type != nullptr) {
      type = c_str_arg(edge_type, "edge_type");
      if (!type) return nullptr;
    }
    if (auto allowed = check_neighbour_limit(limit); !allowed) {
      return fail_with<char*>(nullptr, allowed.error());
    }
    auto answer = d.read(
        [&](engine::Database& r) {
          return neighbour_rows(r, RowAddress{*name, *row_key}, type,
                                static_cast<uint32_t>(direction), limit);
        },
        "zorvial_neighbours");
    if (!answer) return fail_with<char*>(nullptr, answer.error());
    return answer_json_text(*answer);
  });
}

}  // extern "C"
