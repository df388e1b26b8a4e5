// A handle of either mode for the tests of the SQL exports, with verbs that run a statement
// through a prepared statement handle, read the last error and take an answered string.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "dist/api/handle.h"
#include "dist/api/zorvial.h"
#include "dist/tests/support/service_fixture.h"

namespace zorvial::dist::testing {

// The answer of a call that hands out a string: its text, "NULL" for NULL; the string is freed.
inline std::string take_text(char* answer) {
  if (answer == nullptr) return "NULL";
  std::string text(answer);
  zorvial_string_free(answer);
  return text;
}

// The calling thread's last error as "{code}: {message}", "0" when there is none.
inline std::string failure_text() {
  uint32_t code = zorvial_last_error_code();
  if (code == 0) return "0";
  return std::to_string(code) + ": " + take_text(zorvial_last_error());
}

class StatementFixture : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { open(); }
  void TearDown() override { handle_.db.reset(); }

  bool service() const { return GetParam(); }
  void open() {
    handle_.db = service() ? open_service(dir_.path()) : open_single(dir_.path());
    ASSERT_NE(handle_.db, nullptr);
  }
  void reopen() {
    handle_.db.reset();
    open();
  }
  zorvial_db* db() { return &handle_; }
  Db& handle() { return *handle_.db; }

  // zorvial_stmt_execute of a statement prepared for this one run; -1 on failure.
  int64_t exec(const char* sql, const char* params = nullptr) {
    zorvial_stmt* stmt = zorvial_prepare(db(), sql);
    if (stmt == nullptr) return -1;
    int64_t count = zorvial_stmt_execute(stmt, params);
    zorvial_stmt_free(stmt);
    return count;
  }
  // exec that must succeed.
  void run(const char* sql, const char* params = nullptr) {
    EXPECT_GE(exec(sql, params), 0) << sql << ": " << failure_text();
  }
  // zorvial_stmt_query of a statement prepared for this one run: the answer, or "NULL".
  std::string rows(const char* sql, const char* params = nullptr) {
    zorvial_stmt* stmt = zorvial_prepare(db(), sql);
    if (stmt == nullptr) return "NULL";
    std::string answer = take_text(zorvial_stmt_query(stmt, params));
    zorvial_stmt_free(stmt);
    return answer;
  }

  TempDir dir_;
  zorvial_db handle_;
};

}  // namespace zorvial::dist::testing
