// The PostgreSQL side of the SQL benchmarks: bench_sql's table t (text primary key k and the
// columns of bench_sql.h's rows, loaded with COPY, indexed on a, b, g and h, VACUUM ANALYZE), an
// empty table w of the same shape, and the peer statements of bench_sql.h prepared through libpq
// (text parameters and results), on a server of bench_postgres.h.
#pragma once

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "bench_postgres.h"
#include "bench_sql.h"

// Owns one libpq connection whose constructor does all the setup: it fills and indexes t, creates
// w, vacuums, then prepares five named statements. The later methods run those names, so they rely
// on that session and its parameter counts. The answer methods share rows, which ends the process
// on a failed query, as plan does.
struct PostgresSide {
  PGconn* conn;

  PostgresSide(const PostgresServer& server, const std::vector<Row>& data)
      : conn(server.connect()) {
    pg_exec(conn,
            "CREATE TABLE t(k text PRIMARY KEY, a bigint, b bigint, g bigint, h bigint, "
            "v bigint, s text)");
    check_pg(conn, PQexec(conn, "COPY t (k, a, b, g, h, v, s) FROM STDIN"), PGRES_COPY_IN, "COPY");
    std::string chunk;
    for (size_t i = 0; i < data.size(); ++i) {
      const Row& r = data[i];
      // One line of COPY's text format, in the column order given above. The key and s go in
      // unescaped, so neither may hold a tab, newline or backslash.
      chunk += r.key + '\t' + std::to_string(r.a) + '\t' + std::to_string(r.b) + '\t' +
               std::to_string(r.g) + '\t' + std::to_string(r.h) + '\t' + std::to_string(r.v) +
               '\t' + r.s + '\n';
      // Flushing past 1,048,576 bytes bounds the buffer; the last-row test sends the remainder.
      // Empty data sends nothing.
      if (chunk.size() > (1 << 20) || i + 1 == data.size()) {
        if (PQputCopyData(conn, chunk.data(), int(chunk.size())) != 1) fail("COPY data");
        chunk.clear();
      }
    }
    if (PQputCopyEnd(conn, nullptr) != 1) fail("COPY end");
    // PQputCopyEnd only signals the end; the server's verdict on the rows, such as a duplicate k,
    // arrives with this result.
    check_pg(conn, PQgetResult(conn), PGRES_COMMAND_OK, "COPY");
    // Indexing after the load is cheaper than updating four more indexes for each copied row.
    pg_exec(conn,
            "CREATE INDEX t_a ON t(a); CREATE INDEX t_b ON t(b); CREATE INDEX t_g ON t(g); "
            "CREATE INDEX t_h ON t(h)");
    pg_exec(conn,
            "CREATE TABLE w(k text PRIMARY KEY, a bigint, b bigint, g bigint, h bigint, "
            "v bigint, s text); CREATE INDEX w_a ON w(a); CREATE INDEX w_b ON w(b); "
            "CREATE INDEX w_g ON w(g); CREATE INDEX w_h ON w(h)");
    // VACUUM cannot run inside a transaction block, so it gets a call of its own.
    pg_exec(conn, "VACUUM ANALYZE t");
    pg_prepare(conn, "point", kPointPeer, 1);
    pg_prepare(conn, "range", kRangePeer, 2);
    pg_prepare(conn, "insert", kInsertPeer, 7);
    pg_prepare(conn, "group_g", kGroupSql[0], 0);
    pg_prepare(conn, "group_h", kGroupSql[1], 0);
  }
  ~PostgresSide() { PQfinish(conn); }
  PostgresSide(const PostgresSide&) = delete;
  PostgresSide& operator=(const PostgresSide&) = delete;

  void fail(const char* what) {
    std::fprintf(stderr, "postgres: %s: %s\n", what, PQerrorMessage(conn));
    std::abort();
  }

  // The rows of the prepared statement `name` run with text `params`, as cells.
  Answer rows(const char* name, std::initializer_list<const char*> params) {
    std::vector<const char*> values(params);
    // values holds pointers, so the callers' strings must outlive this call. Null lengths and
    // formats mean NUL-terminated text parameters; the final 0 asks for text results.
    PGresult* result =
        PQexecPrepared(conn, name, int(values.size()), values.data(), nullptr, nullptr, 0);
    if (PQresultStatus(result) != PGRES_TUPLES_OK) fail(name);
    Answer out(size_t(PQntuples(result)));
    // PQgetvalue gives an empty string for NULL, so PQgetisnull is asked first to keep the two
    // apart.
    for (int row = 0; row < PQntuples(result); ++row)
      for (int c = 0; c < PQnfields(result); ++c)
        out[size_t(row)].push_back(PQgetisnull(result, row, c) ? "null"
                                                               : PQgetvalue(result, row, c));
    PQclear(result);
    return out;
  }

  // EXPLAIN's lines of the prepared statement `name` with integer `params`, joined by "; ".
  std::string plan(const char* name, std::initializer_list<int64_t> params) {
    std::string sql = std::string("EXPLAIN (COSTS OFF) EXECUTE ") + name;
    std::string list;
    // The values become literals in the SQL: "range" with 5 and 9 ends in EXECUTE range(5, 9).
    // Without params the parentheses are left out too.
    for (int64_t p : params) list += (list.empty() ? "" : ", ") + std::to_string(p);
    if (!list.empty()) sql += "(" + list + ")";
    PGresult* result = PQexec(conn, sql.c_str());
    if (PQresultStatus(result) != PGRES_TUPLES_OK) fail("EXPLAIN");
    std::string text;
    for (int row = 0; row < PQntuples(result); ++row)
      text += (row ? "; " : "") + std::string(PQgetvalue(result, row, 0));
    PQclear(result);
    return text;
  }

  Answer point_answer(const std::string& key) { return rows("point", {key.c_str()}); }
  Answer range_answer(int64_t low, int64_t high) {
    const std::string l = std::to_string(low), h = std::to_string(high);
    return rows("range", {l.c_str(), h.c_str()});
  }
  Answer group_answer(int which) { return rows(which == 0 ? "group_g" : "group_h", {}); }

  void insert_rows(const std::vector<Row>& data) {
    // One transaction spans the batch, so the commit is paid once, not per row.
    pg_exec(conn, "BEGIN");
    for (const Row& r : data) {
      // These strings are named because values keeps their pointers; temporaries would be gone
      // before PQexecPrepared reads them.
      const std::string a = std::to_string(r.a), b = std::to_string(r.b), g = std::to_string(r.g),
                        h = std::to_string(r.h), v = std::to_string(r.v);
      const char* values[7] = {r.key.c_str(), a.c_str(), b.c_str(),  g.c_str(),
                               h.c_str(),     v.c_str(), r.s.c_str()};
      check_pg(conn, PQexecPrepared(conn, "insert", 7, values, nullptr, nullptr, 0),
               PGRES_COMMAND_OK, "insert");
    }
    pg_exec(conn, "COMMIT");
  }
};
