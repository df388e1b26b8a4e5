// The system-function SELECT: a SELECT without FROM whose items are constants or the functions a
// client driver calls when it connects (`SELECT current_database()`, `SELECT version()`). The
// compiler answers it from constants, without a plan.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "lang/src/syntax/sql/debug_form.h"
#include "lang/src/syntax/sql/value_expr.h"

namespace zorvial::lang {

struct SystemValue {
  // A pgcrypto call, a string literal, a number, a parameter, NULL, TRUE or FALSE.
  struct Literal {
    ValueExpr value;
    bool operator==(const Literal&) const = default;
  };
  struct Version {
    bool operator==(const Version&) const = default;
  };
  struct DbVersion {
    bool operator==(const DbVersion&) const = default;
  };
  struct CurrentSchema {
    bool operator==(const CurrentSchema&) const = default;
  };
  struct CurrentDatabase {
    bool operator==(const CurrentDatabase&) const = default;
  };
  // USER, CURRENT_USER, SESSION_USER and CURRENT_ROLE.
  struct CurrentUser {
    bool operator==(const CurrentUser&) const = default;
  };
  struct PgBackendPid {
    bool operator==(const PgBackendPid&) const = default;
  };
  struct PostgisVersion {
    bool operator==(const PostgisVersion&) const = default;
  };
  struct CurrentSetting {
    std::string name;  // the string literal's text
    bool operator==(const CurrentSetting&) const = default;
  };
  // `left = right`, two constants (SELECT 1 = 1.0).
  struct Equality {
    ValueExpr left;
    ValueExpr right;
    bool operator==(const Equality&) const = default;
  };

  // Tags 0 to 9 in this order.
  std::variant<Literal, Version, DbVersion, CurrentSchema, CurrentDatabase, CurrentUser,
               PgBackendPid, PostgisVersion, CurrentSetting, Equality>
      value;

  void debug(DebugFmt& f) const;
  bool operator==(const SystemValue&) const = default;
};

struct SystemItem {
  SystemValue value;
  std::optional<std::string> alias;

  void debug(DebugFmt& f) const;
  bool operator==(const SystemItem&) const = default;
};

struct SystemSelectStatement {
  std::vector<SystemItem> items;  // never empty

  void debug(DebugFmt& f) const;
  bool operator==(const SystemSelectStatement&) const = default;
};

}  // namespace zorvial::lang
