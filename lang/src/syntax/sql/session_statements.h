// The small statements of a connection: SET and RESET (the vector-search knobs, and the client
// settings a driver sends, which the compiler answers with notices) and SHOW (catalog listings and
// setting constants).
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "lang/src/syntax/sql/debug_form.h"
#include "lang/src/syntax/sql/value_expr.h"

namespace zorvial::lang {

// SET of a vector-search knob (`ef_search`, `diskann.query_search_list_size`): one value; the
// words ON, OFF and DEFAULT arrive as the texts on, off and default.
struct SetKnobStatement {
  std::string name;
  ValueExpr value;

  void debug(DebugFmt& f) const;
  bool operator==(const SetKnobStatement&) const = default;
};

// SET or RESET of any other setting: the value is the rest of the statement's tokens in their
// text forms joined by single spaces ("'UTC'", "a , b"), or "DEFAULT" after RESET.
struct SetVariableStatement {
  std::string name;
  std::string value;

  void debug(DebugFmt& f) const;
  bool operator==(const SetVariableStatement&) const = default;
};

struct ShowTarget {
  struct Tables {
    bool operator==(const Tables&) const = default;
  };
  struct Indexes {
    std::optional<std::string> table;  // internal qualified name after ON
    bool operator==(const Indexes&) const = default;
  };
  struct Edges {
    bool operator==(const Edges&) const = default;
  };
  struct CreateTableOf {
    std::string name;  // as `Parser::table_name` returns it
    bool operator==(const CreateTableOf&) const = default;
  };
  // A canonical client-setting name, or one word as written (a collection).
  struct Named {
    std::string name;
    bool operator==(const Named&) const = default;
  };

  // Tags in this order: Tables 0, Indexes 1, Edges 2, CreateTableOf 3, Named 4.
  std::variant<Tables, Indexes, Edges, CreateTableOf, Named> value;

  void debug(DebugFmt& f) const;
  bool operator==(const ShowTarget&) const = default;
};

struct ShowStatement {
  ShowTarget target;

  void debug(DebugFmt& f) const;
  bool operator==(const ShowStatement&) const = default;
};

}  // namespace zorvial::lang
