// CREATE [UNIQUE] INDEX as the parser records it: one index over one column of one table,
// the family already decided from the access-method word and the key's form. Uniqueness,
// build parameters and the vector metric are settled while parsing; the compiler checks the key
// against the column's declared kind and registers the index.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "lang/src/syntax/sql/debug_form.h"

namespace zorvial::lang {

// The family and what the index is over; tags 0 to 7 in this order.
struct IndexKey {
  struct Column {  // btree over the column
    std::string column;
    bool operator==(const Column&) const = default;
  };
  struct Lower {  // btree over lower(column)
    std::string column;
    bool operator==(const Lower&) const = default;
  };
  struct JsonMember {  // btree over column->>'member'
    std::string column;
    std::string member;
    bool operator==(const JsonMember&) const = default;
  };
  struct Fulltext {  // gin over to_tsvector('simple', column)
    std::string column;
    bool operator==(const Fulltext&) const = default;
  };
  struct Spatial {  // gist or spgist
    std::string column;
    bool operator==(const Spatial&) const = default;
  };
  struct Exact {
    std::string column;
    bool operator==(const Exact&) const = default;
  };
  // `alias`: hnsw or ivfflat when that word named the family.
  struct Quantized {
    std::string column;
    std::optional<std::string> alias;
    bool operator==(const Quantized&) const = default;
  };
  // `alias`: diskann when that word named the family.
  struct Vamana {
    std::string column;
    std::optional<std::string> alias;
    bool operator==(const Vamana&) const = default;
  };

  std::variant<Column, Lower, JsonMember, Fulltext, Spatial, Exact, Quantized, Vamana> value;

  void debug(DebugFmt& f) const;
  bool operator==(const IndexKey&) const = default;
};

struct CreateIndexStatement {
  IndexKey key;
  std::string table;                // as `Parser::table_name` returns it
  std::optional<std::string> name;  // absent when ON follows INDEX directly
  bool unique = false;

  void debug(DebugFmt& f) const;
  bool operator==(const CreateIndexStatement&) const = default;
};

}  // namespace zorvial::lang
