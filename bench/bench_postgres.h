// A private PostgreSQL server for the benchmarks that run PostgreSQL beside the engine, and the
// libpq result checks.
//
// The server lives wholly in one scratch directory: initdb makes its cluster there, pg_ctl
// starts it listening on a Unix socket in the same directory only (listen_addresses = '': no
// TCP port), with fsync off and no parallel workers (one core, as the library uses). initdb
// and postgres refuse to run as root, so a root process runs both under the unprivileged user
// `nobody` (setpriv), in a directory handed to that user; nothing is created outside it. Where
// the binaries or the user are missing, the server is not started and `skipped()` says why.
//
// Lifetime: the destructor stops the server (pg_ctl stop -m fast) and removes the directory.
// A run that aborts (a failed check) sends the postmaster SIGQUIT from the SIGABRT handler, so
// no server outlives the benchmark.
#pragma once

#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// The postmaster of the running private server (0: none), for the abort handler.
inline volatile pid_t postgres_postmaster = 0;

inline void stop_postmaster_on_abort(int) {
  if (postgres_postmaster > 0) ::kill(postgres_postmaster, SIGQUIT);
  std::signal(SIGABRT, SIG_DFL);
}

// Ends the run with the server's message unless `result` has status `want`; clears it.
inline void check_pg(PGconn* conn, PGresult* result, ExecStatusType want, const char* what) {
  if (PQresultStatus(result) != want) {
    std::fprintf(stderr, "postgres: %s: %s\n", what, PQerrorMessage(conn));
    std::abort();
  }
  PQclear(result);
}

// Runs `sql` (statements without rows), ending the run on an error.
inline void pg_exec(PGconn* conn, const char* sql) {
  check_pg(conn, PQexec(conn, sql), PGRES_COMMAND_OK, sql);
}

// Prepares `sql` under `name` with `params` parameters of types the server infers.
inline void pg_prepare(PGconn* conn, const char* name, const char* sql, int params) {
  check_pg(conn, PQprepare(conn, name, sql, params, nullptr), PGRES_COMMAND_OK, sql);
}

class PostgresServer {
 public:
  // Makes and starts the cluster in `dir` (which must not exist) with `shared_buffers` (a
  // PostgreSQL size, such as "384MB"); skipped() tells whether it ran.
  PostgresServer(std::string dir, const std::string& shared_buffers) : dir_(std::move(dir)) {
    const char* bin = std::getenv("ZV_BENCH_PG_BIN");
    bin_ = bin ? bin : "/usr/lib/postgresql/15/bin";
    if (!std::filesystem::exists(bin_ + "/initdb") || !std::filesystem::exists(bin_ + "/pg_ctl")) {
      skipped_ = "no initdb and pg_ctl under " + bin_ + " (set ZV_BENCH_PG_BIN)";
      return;
    }
    std::filesystem::create_directories(dir_);
    if (::geteuid() == 0) {
      const passwd* user = ::getpwnam("nobody");
      if (user == nullptr || ::chown(dir_.c_str(), user->pw_uid, user->pw_gid) != 0) {
        skipped_ = "running as root and no unprivileged user `nobody` to run PostgreSQL as";
        return;
      }
      uid_ = user->pw_uid;
      gid_ = user->pw_gid;
      as_other_user_ = true;
    }
    const std::string data = dir_ + "/data";
    if (!run({bin_ + "/initdb", "-D", data, "-U", "bench", "--auth=trust", "-E", "UTF8",
              "--no-locale", "--no-sync"})) {
      skipped_ = "initdb failed (see " + dir_ + "/server.log)";
      return;
    }
    {
      std::ofstream conf(data + "/postgresql.conf", std::ios::app);
      conf << "listen_addresses = ''\n"
           << "unix_socket_directories = '" << dir_ << "'\n"
           << "fsync = off\n"
           << "max_parallel_workers_per_gather = 0\n"
           << "shared_buffers = '" << shared_buffers << "'\n";
    }
    if (!run({bin_ + "/pg_ctl", "-D", data, "-l", dir_ + "/postgres.log", "-w", "start"})) {
      skipped_ = "pg_ctl start failed (see " + dir_ + "/postgres.log)";
      return;
    }
    started_ = true;
    std::ifstream pid_file(data + "/postmaster.pid");
    long pid = 0;
    pid_file >> pid;
    postgres_postmaster = pid_t(pid);
    std::signal(SIGABRT, stop_postmaster_on_abort);
  }

  ~PostgresServer() {
    if (started_) {
      (void)run({bin_ + "/pg_ctl", "-D", dir_ + "/data", "-m", "fast", "-w", "stop"});
      postgres_postmaster = 0;
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // Empty when the server runs; else why it was not started.
  const std::string& skipped() const { return skipped_; }

  // A new connection to the server's database `postgres`; ends the run when it fails.
  PGconn* connect() const {
    const std::string info = "host=" + dir_ + " dbname=postgres user=bench";
    PGconn* conn = PQconnectdb(info.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
      std::fprintf(stderr, "postgres: connect: %s\n", PQerrorMessage(conn));
      std::abort();
    }
    return conn;
  }

 private:
  // Runs `argv` to its end in `dir_` (as `nobody` when this process is root, through setpriv),
  // its output appended to server.log; true when it exited with 0.
  bool run(std::vector<std::string> argv) const {
    if (as_other_user_) {
      argv.insert(argv.begin(), {"setpriv", "--reuid=" + std::to_string(uid_),
                                 "--regid=" + std::to_string(gid_), "--clear-groups"});
    }
    const std::string log = dir_ + "/server.log";
    pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
      std::vector<char*> args;
      for (std::string& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      if (::chdir(dir_.c_str()) != 0) ::_exit(127);
      if (std::FILE* out = std::fopen(log.c_str(), "a")) {
        ::dup2(::fileno(out), 1);
        ::dup2(::fileno(out), 2);
      }
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  std::string dir_, bin_, skipped_;
  bool started_ = false, as_other_user_ = false;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};
