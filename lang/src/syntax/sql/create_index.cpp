// CREATE [UNIQUE] INDEX: the access-method words, the btree key forms and the vector operator
// class.
#include "lang/src/syntax/sql/create_index.h"

#include "core/kernel/src/base/str.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"

namespace zorvial::lang {

using kernel::str_cat;

// Entered with INDEX or UNIQUE still unread, because parse_create only peeks at them. The form
// with USING and the form without each read their own opening parenthesis and leave the closing
// one to the shared check after the branches. `CREATE UNIQUE INDEX ON t (a)` gives unique = true,
// no name, table t and the key Column{"a"}.
QlResult<Statement> Parser::create_index() {
  CreateIndexStatement index;
  index.unique = eat_keyword("UNIQUE");
  ZV_TRY(expect_keyword("INDEX"));
  if (at_keyword("CONCURRENTLY"))
    return std::unexpected(
        QlError::unsupported("CREATE INDEX CONCURRENTLY: a Z7 build is already incremental "
                             "(it commits batch by batch) and a writer is single"));
  // ON is tested first because the name may be left out; `CREATE INDEX ON t (a)` keeps `name`
  // empty instead of taking ON as the name.
  if (!at_keyword("ON")) index.name = ZV_TRY(name());
  ZV_TRY(expect_keyword("ON"));
  index.table = ZV_TRY(table_name());
  // Whether the key is one of the btree forms `index_key` reads.
  bool btree_key = true;
  if (eat_keyword("USING")) {
    const uint64_t method_offset = offset();
    if (!at(TokenKind::Ident))
      return std::unexpected(QlError::syntax("expected an index method", method_offset));
    // The identifier check above has to come first, since the optional from keyword() is
    // dereferenced without a test. The comparisons below use upper-case words.
    const std::string method = *next_token().keyword();
    // Read before the method is looked up, so an unknown method with no parenthesis after it is
    // reported as a missing parenthesis, not as an unknown family.
    ZV_TRY(expect(TokenKind::LParen));
    if (method == "BTREE") {
      index.key = ZV_TRY(index_key());
    } else if (method == "GIN") {
      // The one form accepted for gin is a to_tsvector call with two arguments. `USING gin
      // (to_tsvector('simple', body))` becomes Fulltext{"body"}; the configuration is read but not
      // stored in the key. The parenthesis closed here is the inner one.
      ZV_TRY(expect_keyword("TO_TSVECTOR"));
      ZV_TRY(expect(TokenKind::LParen));
      ZV_TRY(text_search_config());
      ZV_TRY(expect(TokenKind::Comma));
      std::string column = ZV_TRY(name());
      ZV_TRY(expect(TokenKind::RParen));
      index.key = IndexKey{IndexKey::Fulltext{std::move(column)}};
    } else if (method == "GIST" || method == "SPGIST") {
      // Both words give the same key, and Spatial has no alias field, so which of them was written
      // is not kept.
      index.key = IndexKey{IndexKey::Spatial{ZV_TRY(name())}};
    } else if (method == "EXACT") {
      index.key = IndexKey{IndexKey::Exact{ZV_TRY(name())}};
    } else if (method == "QUANTIZED" || method == "HNSW" || method == "IVFFLAT") {
      std::string column = ZV_TRY(name());
      // The operator class stands between the column and the closing parenthesis, so it must be
      // consumed here or the shared check below would stop on it.
      ZV_TRY(opclass());
      std::optional<std::string> alias;
      // The alias keeps the written word when it is not the family's own name: `USING hnsw (v)`
      // gives Quantized{"v", "hnsw"}, while `USING quantized (v)` leaves the alias empty.
      if (method == "HNSW") alias = "hnsw";
      if (method == "IVFFLAT") alias = "ivfflat";
      index.key = IndexKey{IndexKey::Quantized{std::move(column), std::move(alias)}};
    } else if (method == "VAMANA" || method == "DISKANN") {
      std::string column = ZV_TRY(name());
      ZV_TRY(opclass());
      std::optional<std::string> alias;
      if (method == "DISKANN") alias = "diskann";
      index.key = IndexKey{IndexKey::Vamana{std::move(column), std::move(alias)}};
    } else if (method == "BRIN" || method == "HASH") {
      return std::unexpected(QlError::unsupported(
          str_cat("USING ", method,
                  ": the index families are btree, gin, gist, exact, quantized and vamana "
                  "(docs/lang/INDEX_CONTRACT.md)")));
    } else {
      return std::unexpected(
          QlError::unsupported(str_cat("USING ", method, ": no such index family")));
    }
    // Only the choice of message for a refused UNIQUE reads this flag. The form without USING
    // keeps the initial true, as it is a btree too.
    btree_key = method == "BTREE";
  } else {
    ZV_TRY(expect(TokenKind::LParen));
    index.key = ZV_TRY(index_key());
  }
  // An index has one key: in `(a, b)` the comma stands where the closing parenthesis is expected,
  // and the statement fails here.
  ZV_TRY(expect(TokenKind::RParen));
  // Column is the only key that may be unique. `UNIQUE` over `(lower(a))` or a JSON member is a
  // btree key and gets the first message; `UNIQUE` with gin or a vector family gets the second.
  if (index.unique && !std::holds_alternative<IndexKey::Column>(index.key.value)) {
    if (btree_key)
      return std::unexpected(QlError::unsupported(
          "UNIQUE on an expression index: uniqueness over a folded value would refuse two rows "
          "that differ, which is not what the statement says"));
    return std::unexpected(
        QlError::unsupported("UNIQUE belongs to a btree index only: the scalar family is the "
                             "one family that takes it"));
  }
  if (at_keyword("WITH"))
    return std::unexpected(
        QlError::unsupported("CREATE INDEX ... WITH (...): build parameters are the family's own "
                             "and are not settable from SQL"));
  return Statement::of<Statement::Tag::CreateIndex>(std::move(index));
}

// The caller has consumed the outer opening parenthesis and will consume the closing one. `a`
// gives Column{"a"}, `lower(a)` gives Lower{"a"} and `(a->>'k')` gives JsonMember{"a", "k"}.
QlResult<IndexKey> Parser::index_key() {
  // The parenthesis is part of the test so that LOWER standing alone is read below as a column
  // name.
  if (at_keyword("LOWER") && peek_nth(1).kind == TokenKind::LParen) {
    advance();
    advance();
    std::string column = ZV_TRY(name());
    ZV_TRY(expect(TokenKind::RParen));
    return IndexKey{IndexKey::Lower{std::move(column)}};
  }
  // One extra pair of parentheses is optional around a column or a JSON member, so `((a))` and
  // `(a)` give the same key. `inner` remembers that a pair was opened, and both exits below must
  // then close it.
  const bool inner = eat(TokenKind::LParen);
  std::string column = ZV_TRY(name());
  if (eat(TokenKind::ArrowText)) {
    std::string member = ZV_TRY(json_member_name());
    if (inner) ZV_TRY(expect(TokenKind::RParen));
    return IndexKey{IndexKey::JsonMember{std::move(column), std::move(member)}};
  }
  if (inner) ZV_TRY(expect(TokenKind::RParen));
  return IndexKey{IndexKey::Column{std::move(column)}};
}

// Succeeds without consuming anything when no operator class is written. Another word starting
// with VECTOR_ is refused here with a message about the metric; any other word stays unread and
// fails at the caller's closing parenthesis.
QlResult<void> Parser::opclass() {
  if (eat_keyword("VECTOR_COSINE_OPS")) return {};
  std::optional<std::string> word = peek_keyword();
  if (word && word->starts_with("VECTOR_"))
    return std::unexpected(QlError::unsupported(
        str_cat("operator class `", *word,
                "`: the quantized family is built for cosine (`vector_cosine_ops`); the metric "
                "of a query is the operator it writes")));
  return {};
}

// Each alternative prints under its own type name, and the alias is printed even when it is empty,
// so `hnsw` and `quantized` keys stay distinguishable in the output.
void IndexKey::debug(DebugFmt& f) const {
  auto column_only = [&](const char* name, const std::string& column) {
    f.tuple(name, [&](DebugFmt& g) { g.quoted(column); });
  };
  auto with_alias = [&](const char* name, const std::string& column,
                        const std::optional<std::string>& alias) {
    f.begin_struct(name);
    f.field("column", [&](DebugFmt& g) { g.quoted(column); });
    f.field("alias", [&](DebugFmt& g) {
      debug_optional(g, alias, [](DebugFmt& h, const std::string& a) { h.quoted(a); });
    });
    f.end_struct();
  };
  std::visit(
      [&](const auto& key) {
        using T = std::decay_t<decltype(key)>;
        if constexpr (std::is_same_v<T, Column>) {
          column_only("Column", key.column);
        } else if constexpr (std::is_same_v<T, Lower>) {
          column_only("Lower", key.column);
        } else if constexpr (std::is_same_v<T, JsonMember>) {
          f.begin_struct("JsonMember");
          f.field("column", [&](DebugFmt& g) { g.quoted(key.column); });
          f.field("member", [&](DebugFmt& g) { g.quoted(key.member); });
          f.end_struct();
        } else if constexpr (std::is_same_v<T, Fulltext>) {
          column_only("Fulltext", key.column);
        } else if constexpr (std::is_same_v<T, Spatial>) {
          column_only("Spatial", key.column);
        } else if constexpr (std::is_same_v<T, Exact>) {
          column_only("Exact", key.column);
        } else if constexpr (std::is_same_v<T, Quantized>) {
          with_alias("Quantized", key.column, key.alias);
        } else {
          // This last branch takes whatever the tests above did not match, which today is Vamana
          // alone. A new alternative with a column and an alias would compile and print as Vamana
          // unless it gets its own branch.
          with_alias("Vamana", key.column, key.alias);
        }
      },
      value);
}

// Field names and their order are part of the text that tests compare, so renaming or reordering
// them changes expected output.
void CreateIndexStatement::debug(DebugFmt& f) const {
  f.begin_struct("CreateIndexStatement");
  f.field("key", [&](DebugFmt& g) { key.debug(g); });
  f.field("table", [&](DebugFmt& g) { g.quoted(table); });
  f.field("name", [&](DebugFmt& g) {
    debug_optional(g, name, [](DebugFmt& h, const std::string& n) { h.quoted(n); });
  });
  f.field("unique", [&](DebugFmt& g) { debug_bool(g, unique); });
  f.end_struct();
}

}  // namespace zorvial::lang
