// The share of the C boundary in a call: each operation timed as the call body on the handle
// (the same read view or write, the document already parsed, the answer left as a JSON value)
// and as the exported call (the frame, the argument texts read and parsed, the answer printed
// and copied out), on one single-mode handle.
//
// Rows: ZV_BENCH_ROWS (default 100000, at most 20000 are written one call at a time). Prints
// per operation both rates and the boundary's share of the export's time, 1 - export/body
// rate.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_engine.h"
#include "bench_util.h"
#include "dist/api/handle.h"
#include "dist/src/calls/graph.h"
#include "dist/src/calls/records.h"
#include "engine/lib/json_text.h"

namespace fs = std::filesystem;
namespace zd = zorvial::dist;
namespace ze = zorvial::engine;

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

template <class F>
double rate(uint64_t n, F&& f) {
  auto start = std::chrono::steady_clock::now();
  for (uint64_t i = 0; i < n; ++i) f(i);
  return double(n) /
         std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  const uint64_t n = std::min<uint64_t>(row_count(), 20000);
  std::string dir = scratch_dir("c-boundary", "db");
  fs::create_directories(dir);
  ze::StoreConfig config = bench_store_config(uint64_t{64} << 20);
  zorvial_db handle{must_db(zd::Db::open(dir + "/db", config))};
  zd::Db& db = *handle.db;
  must_db(db.write([](zd::WriterGuard& g) -> zd::DbResult<void> {
    for (const char* name : {"body", "export"}) {
      auto made = g.database().create_collection("public", name, {}, {}, {});
      if (!made) return std::unexpected(zd::DbError(made.error()));
    }
    return {};
  }));
  std::vector<std::string> keys(n), docs(n);
  std::vector<ze::JsonValue> parsed(n);
  for (uint64_t i = 0; i < n; ++i) {
    keys[i] = "user-" + std::to_string(i);
    docs[i] = "{\"n\":" + std::to_string(i) + ",\"name\":\"person " + std::to_string(i) +
              "\",\"tags\":[\"a\",\"b\"]}";
    parsed[i] = must(ze::parse_json_text(docs[i]));
  }
  std::mt19937_64 rng(1);
  std::vector<uint64_t> probes(100000);
  for (auto& p : probes) p = rng() % n;
  size_t sink = 0;

  struct Row {
    const char* op;
    double body, exported;
  };
  std::vector<Row> rows;
  rows.push_back(
      {"put",
       rate(n,
            [&](uint64_t i) {
              must_db(db.write([&](zd::WriterGuard& g) {
                return zd::put_record(g.database(), "body", keys[i],
                                      must_db(zd::build_put_document(parsed[i], keys[i])), nullptr);
              }));
            }),
       rate(n, [&](uint64_t i) {
         must_call(zorvial_put(&handle, "export", keys[i].c_str(), docs[i].c_str()) == 0, "put");
       })});
  rows.push_back({"get",
                  rate(probes.size(),
                       [&](uint64_t i) {
                         auto doc = must_db(db.read([&](ze::Database& r) {
                           return zd::get_record(r, "body", keys[probes[i]]);
                         }));
                         sink += doc.has_value();
                       }),
                  rate(probes.size(), [&](uint64_t i) {
                    char* answer = zorvial_get(&handle, "export", keys[probes[i]].c_str());
                    must_call(answer != nullptr, "get");
                    sink += std::strlen(answer);
                    zorvial_string_free(answer);
                  })});
  for (uint64_t i = 0; i < n; ++i) {
    must_call(zorvial_link(&handle, "export", keys[i].c_str(), "knows", "export",
                           keys[(i * 7 + 1) % n].c_str()) == 0,
              "link");
    must_call(zorvial_link(&handle, "export", keys[i].c_str(), "knows", "export",
                           keys[(i * 13 + 5) % n].c_str()) == 0,
              "link");
  }
  rows.push_back({"neighbours",
                  rate(probes.size(),
                       [&](uint64_t i) {
                         auto answer = must_db(db.read([&](ze::Database& r) {
                           return zd::neighbour_rows(r, zd::RowAddress{"export", keys[probes[i]]},
                                                     std::string_view("knows"), 0, 256);
                         }));
                         sink += answer.as_array().size();
                       }),
                  rate(probes.size(), [&](uint64_t i) {
                    char* answer = zorvial_neighbours(&handle, "export", keys[probes[i]].c_str(),
                                                      "knows", 0, 256);
                    must_call(answer != nullptr, "neighbours");
                    sink += std::strlen(answer);
                    zorvial_string_free(answer);
                  })});

  std::printf("The C boundary's share of a call (%llu rows, single mode)\n",
              static_cast<unsigned long long>(n));
  std::printf("%-12s %14s %14s %8s\n", "op", "body/s", "export/s", "share");
  for (const Row& r : rows) {
    std::printf("%-12s %14.0f %14.0f %7.1f%%\n", r.op, r.body, r.exported,
                100.0 * (1.0 - r.exported / r.body));
  }
  if (sink == 0) std::printf("(nothing read)\n");
  handle.db.reset();
  fs::remove_all(dir);
  return 0;
}
