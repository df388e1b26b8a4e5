// A handle of either mode opened through the exported calls, for the tests of the SQL calls:
// verbs that run a statement through each call and answer what it gave as text, the last
// error, a reopen, and the handle's plan cache.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/kernel/src/testing/temp_dir.h"
#include "dist/api/handle.h"
#include "dist/src/plans/handle_plans.h"

namespace zorvial::dist::testing {

// The answer of a call that hands out a string: its text, "NULL" for NULL; freed here.
inline std::string take_answer(char* answer) {
  if (answer == nullptr) return "NULL";
  std::string text(answer);
  zorvial_string_free(answer);
  return text;
}

// The calling thread's last error as "{code} {message}", "0" when there is none.
inline std::string last_error_text() {
  uint32_t code = zorvial_last_error_code();
  if (code == 0) return "0";
  return std::to_string(code) + " " + take_answer(zorvial_last_error());
}

class SqlHandle {
 public:
  // A handle on a private directory, single mode with a small page cache or service mode.
  explicit SqlHandle(bool service) : service_(service) { open(); }
  ~SqlHandle() { close(); }
  SqlHandle(const SqlHandle&) = delete;
  SqlHandle& operator=(const SqlHandle&) = delete;

  zorvial_db* db() { return db_; }
  Db& handle() { return *db_->db; }
  bool service() const { return service_; }
  const std::string& dir() const { return dir_.path(); }

  void open() {
    db_ = service_ ? zorvial_open_service(dir_.path().c_str())
                   : zorvial_open_with_config(dir_.path().c_str(), R"({"budget_bytes":1048576})");
    ASSERT_NE(db_, nullptr) << last_error_text();
  }
  void close() {
    zorvial_close(db_);
    db_ = nullptr;
  }
  void reopen() {
    close();
    open();
  }

  // zorvial_query's answer, "NULL" on failure.
  std::string query(const std::string& sql, const char* params = nullptr) {
    return take_answer(zorvial_query(db_, sql.c_str(), params));
  }
  int64_t execute(const std::string& sql, const char* params = nullptr) {
    return zorvial_execute(db_, sql.c_str(), params);
  }
  // zorvial_execute that must succeed.
  void ok(const std::string& sql, const char* params = nullptr) {
    EXPECT_NE(execute(sql, params), -1) << sql << ": " << last_error_text();
  }
  std::string explain(const std::string& sql, const char* params = nullptr) {
    return take_answer(zorvial_explain(db_, sql.c_str(), params));
  }

  // The plan cache's texts from least to most recently used, and its generation.
  std::vector<std::string> cached_texts() {
    HandlePlanCache& cache = plan_cache_of(handle());
    std::lock_guard lock(cache.mutex());
    return cache.texts();
  }
  uint64_t generation() { return plan_cache_of(handle()).generation().load(); }

 private:
  bool service_;
  kernel::testing::TempDir dir_{"sql"};
  zorvial_db* db_ = nullptr;
};

// The two modes, for tests that run in each.
inline constexpr bool kModes[] = {false, true};

inline const char* mode_name(bool service) { return service ? "service" : "single"; }

}  // namespace zorvial::dist::testing
