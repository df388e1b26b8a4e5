// The share of the C boundary in a call: each operation timed as the call body on the handle
// (the same read view or write, the document already parsed, the answer left as a JSON value)
// and as the exported call (the frame, the argument texts read and parsed, the answer printed
// and copied out), on one single-mode handle.
//
// Rows: ZV_BENCH_ROWS (default 100000, at most 20000 are written one call at a time). The two
// ways run interleaved round by round (bench_util.h), each on a handle of its own; the table
// gives per operation both median rates with their spreads and the ratio export/body, so the
// boundary's share of the export's time is 1 - ratio.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_engine.h"
#include "bench_util.h"
#include "core/engine/src/json/json_text.h"
#include "core/kernel/src/base/str.h"
#include "dist/api/handle.h"
#include "dist/src/calls/graph.h"
#include "dist/src/calls/records.h"

namespace zd = zorvial::dist;
namespace ze = zorvial::engine;
using zorvial::kernel::str_cat;

namespace {

template <class R>
auto must_db(R r) {
  if (!r) {
    std::fprintf(stderr, "%s\n", zd::db_error_message(r.error()).c_str());
    std::abort();
  }
  if constexpr (!std::is_void_v<typename R::value_type>) return std::move(*r);
}

void must_call(bool ok, const char* what) {
  if (ok) return;
  char* message = zorvial_last_error();
  std::fprintf(stderr, "%s: %s\n", what, message ? message : "(none)");
  std::abort();
}

// Runs `call` for 0 .. n-1 and records the rate of `work`.
template <class F>
void each(Round& round, const char* work, uint64_t n, F&& call) {
  round.time(work, double(n), [&] {
    for (uint64_t i = 0; i < n; ++i) call(i);
  });
}

struct Data {
  uint64_t rows = std::min<uint64_t>(row_count(), 20000);
  std::vector<std::string> keys, docs;
  std::vector<ze::JsonValue> parsed;
  std::vector<uint64_t> probes;

  Data() {
    for (uint64_t i = 0; i < rows; ++i) {
      keys.push_back("user-" + std::to_string(i));
      docs.push_back("{\"n\":" + std::to_string(i) + ",\"name\":\"person " + std::to_string(i) +
                     "\",\"tags\":[\"a\",\"b\"]}");
      parsed.push_back(must(ze::parse_json_text(docs.back())));
    }
    std::mt19937_64 rng(1);
    for (int i = 0; i < 100000; ++i) probes.push_back(rng() % rows);
  }
};

// A single-mode handle with the collection "people", in `dir`.
struct Handle {
  zorvial_db handle;
  explicit Handle(const std::string& dir)
      : handle{must_db(zd::Db::open(dir + "/db", bench_store_config(uint64_t{64} << 20)))} {
    must_db(handle.db->write([](zd::WriterGuard& g) -> zd::DbResult<void> {
      auto made = g.database().create_collection("public", "people", {}, {}, {});
      if (!made) return std::unexpected(zd::DbError(made.error()));
      return {};
    }));
  }
};

// Two edges from every row, through the exported call.
void link_all(zorvial_db* db, const Data& d) {
  for (uint64_t i = 0; i < d.rows; ++i)
    for (uint64_t to : {(i * 7 + 1) % d.rows, (i * 13 + 5) % d.rows})
      must_call(
          zorvial_link(db, "people", d.keys[i].c_str(), "knows", "people", d.keys[to].c_str()) == 0,
          "link");
}

// Every row put, then probed, then linked to two others (untimed), then its neighbours asked:
// through the call bodies on the handle.
void body_round(Round& round, const Data& d) {
  Handle h(round.dir());
  zd::Db& db = *h.handle.db;
  size_t sink = 0;
  each(round, "put", d.rows, [&](uint64_t i) {
    must_db(db.write([&](zd::WriterGuard& g) {
      return zd::put_record(g.database(), "people", d.keys[i],
                            must_db(zd::build_put_document(d.parsed[i], d.keys[i])), nullptr);
    }));
  });
  each(round, "get", d.probes.size(), [&](uint64_t i) {
    auto doc = must_db(
        db.read([&](ze::Database& r) { return zd::get_record(r, "people", d.keys[d.probes[i]]); }));
    sink += doc.has_value();
  });
  link_all(&h.handle, d);
  each(round, "neighbours", d.probes.size(), [&](uint64_t i) {
    auto answer = must_db(db.read([&](ze::Database& r) {
      return zd::neighbour_rows(r, zd::RowAddress{"people", d.keys[d.probes[i]]},
                                std::string_view("knows"), 0, 256);
    }));
    sink += answer.as_array().size();
  });
  if (sink == 0) std::abort();
}

// The same through the exported calls.
void export_round(Round& round, const Data& d) {
  Handle h(round.dir());
  zorvial_db* db = &h.handle;
  size_t sink = 0;
  each(round, "put", d.rows, [&](uint64_t i) {
    must_call(zorvial_put(db, "people", d.keys[i].c_str(), d.docs[i].c_str()) == 0, "put");
  });
  each(round, "get", d.probes.size(), [&](uint64_t i) {
    char* answer = zorvial_get(db, "people", d.keys[d.probes[i]].c_str());
    must_call(answer != nullptr, "get");
    sink += std::strlen(answer);
    zorvial_string_free(answer);
  });
  link_all(db, d);
  each(round, "neighbours", d.probes.size(), [&](uint64_t i) {
    char* answer = zorvial_neighbours(db, "people", d.keys[d.probes[i]].c_str(), "knows", 0, 256);
    must_call(answer != nullptr, "neighbours");
    sink += std::strlen(answer);
    zorvial_string_free(answer);
  });
  if (sink == 0) std::abort();
}

}  // namespace

int main() {
  const Data d;
  Interleaved sides("c-boundary");
  sides.side("body", [&](Round& r) { body_round(r, d); });
  sides.side("export", [&](Round& r) { export_round(r, d); });
  sides.run();
  sides.print(
      str_cat("The C boundary's share of a call (", d.rows,
              " rows, single mode): the share is 1 - ratio"),
      {{"put", "export", "body"}, {"get", "export", "body"}, {"neighbours", "export", "body"}});
  return 0;
}
