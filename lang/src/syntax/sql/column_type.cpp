// Column types, column definitions and the DEFAULT generators.
#include "lang/src/syntax/sql/column_type.h"

#include "core/engine/src/catalog/collections/column_rules.h"
#include "core/engine/src/schema/column_rule.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/syntax/sql/parser.h"

namespace zorvial::lang {

using kernel::str_cat;

namespace {

constexpr const char* kVectorTypeRefusal =
    "QL_CONTRACT §4.5: halfvec, sparsevec and binary quantization have no atomic.";
constexpr const char* kGeneratedRefusal =
    "QL_CONTRACT §2: a generated column is a compiled row expression in the same descriptor slot, "
    "evaluated before the index-maintenance hook; the slot holds the closed generator set today.";

// The type words without arguments, each with its kind and display.
struct ColumnTypeWord {
  // Compared byte for byte with the keyword form of the token, so a new entry must be written in
  // upper case.
  std::string_view word;
  engine::Kind::Code code;
  std::string_view display;
};
// `display` carries what the kind does not: INT, BIGINT, DATE and TIMESTAMPTZ all have kind Int
// and differ in their display alone. Synonyms fold to one display, so SMALLINT and INT4 both
// become INT.
constexpr ColumnTypeWord kColumnTypeWords[] = {
    {"INT", engine::Kind::Int, "INT"},       {"INT4", engine::Kind::Int, "INT"},
    {"INTEGER", engine::Kind::Int, "INT"},   {"SMALLINT", engine::Kind::Int, "INT"},
    {"BIGINT", engine::Kind::Int, "BIGINT"}, {"INT8", engine::Kind::Int, "BIGINT"},
    {"REAL", engine::Kind::Real, "REAL"},    {"FLOAT4", engine::Kind::Real, "REAL"},
    {"TEXT", engine::Kind::Text, "TEXT"},    {"VARCHAR", engine::Kind::Text, "TEXT"},
    {"BOOL", engine::Kind::Bool, "BOOLEAN"}, {"BOOLEAN", engine::Kind::Bool, "BOOLEAN"},
    {"JSON", engine::Kind::Json, "JSONB"},   {"JSONB", engine::Kind::Json, "JSONB"},
    {"DATE", engine::Kind::Int, "DATE"},     {"TIMESTAMPTZ", engine::Kind::Int, "TIMESTAMPTZ"},
};

// The second member of Kind is 0 for the types built here; VECTOR carries a dimension and goes
// through Kind::vector instead.
ColumnType column_type_of(engine::Kind::Code code, std::string display) {
  return ColumnType{engine::Kind{code, 0}, std::move(display)};
}

}  // namespace

QlResult<ColumnType> Parser::column_type() {
  // Taken before the type word is consumed, so that the syntax errors raised with it below point
  // at the start of the type even when a later argument is at fault.
  const uint64_t type_offset = offset();
  if (!at(TokenKind::Ident))
    return std::unexpected(QlError::syntax(
        str_cat("expected a column type, found `", peek().to_text(), "`"), type_offset));
  // The Ident test above is what permits dereferencing keyword() here. The word is copied because
  // more tokens are read while it is still needed.
  const std::string word = *next_token().keyword();
  // Words that need no further token are settled by the table; those that take more words or
  // arguments are handled one by one after it.
  for (const ColumnTypeWord& entry : kColumnTypeWords)
    if (word == entry.word) return column_type_of(entry.code, std::string(entry.display));
  if (word == "DOUBLE") {
    ZV_TRY(expect_keyword("PRECISION"));
    return column_type_of(engine::Kind::Real, "DOUBLE PRECISION");
  }
  if (word == "TIMESTAMP") {
    // TIMESTAMP alone and TIMESTAMP WITH TIME ZONE give the same type. Once WITH is read, TIME and
    // ZONE must follow.
    if (eat_keyword("WITH")) {
      ZV_TRY(expect_keyword("TIME"));
      ZV_TRY(expect_keyword("ZONE"));
    }
    return column_type_of(engine::Kind::Int, "TIMESTAMPTZ");
  }
  if (word == "VECTOR") {
    ZV_TRY(expect(TokenKind::LParen));
    // The dimension is the literal's exact value: a literal past 64 bits has none.
    const Token& dimension = peek();
    // The order of the tests matters: `exact` is checked for a value before it is dereferenced.
    // VECTOR(0) fails on the last test.
    if (!dimension.is_whole_number() || !dimension.number.exact || *dimension.number.exact == 0)
      return std::unexpected(QlError::syntax(
          str_cat("VECTOR needs a positive dimension, found `", dimension.to_text(), "`"),
          type_offset));
    // Copied out before advance(), while `dimension` still refers to the current token. VECTOR(3)
    // gives Kind::vector(3) and the display `VECTOR(3)`.
    const uint64_t lanes = *dimension.number.exact;
    advance();
    ZV_TRY(expect(TokenKind::RParen));
    return ColumnType{engine::Kind::vector(lanes), str_cat("VECTOR(", lanes, ")")};
  }
  if (word == "GEOMETRY" || word == "GEOGRAPHY") {
    // The subtype used when no parentheses follow: a bare GEOMETRY or GEOGRAPHY ends as kind Geo
    // with the display `GEOMETRY(GEOMETRY,4326)`.
    std::string subtype = "GEOMETRY";
    if (eat(TokenKind::LParen)) {
      if (!at(TokenKind::Ident))
        return std::unexpected(QlError::syntax("expected a geometry type", type_offset));
      subtype = *next_token().keyword();
      if (eat(TokenKind::Comma)) {
        const Token& srid = peek();
        // The SRID is optional and 4326 is the one value accepted, so GEOMETRY(POLYGON) and
        // GEOMETRY(POLYGON, 4326) give the same type.
        if (srid.kind != TokenKind::Number || srid.number.value != 4326.0)
          return std::unexpected(QlError::unsupported(
              str_cat("SRID `", srid.to_text(), "`: storage is WGS84 and ST_Transform is Tier 2")));
        advance();
      }
      ZV_TRY(expect(TokenKind::RParen));
    }
    // POINT has a kind of its own. The subtypes in the next test share Geo, and the display is
    // where their difference is kept.
    if (subtype == "POINT") return column_type_of(engine::Kind::Point, "GEOMETRY(Point,4326)");
    if (subtype == "POLYGON" || subtype == "LINESTRING" || subtype == "MULTIPOLYGON" ||
        subtype == "GEOMETRY")
      return column_type_of(engine::Kind::Geo, str_cat("GEOMETRY(", subtype, ",4326)"));
    // Reached after the parentheses have been read, so a malformed argument list is reported as a
    // syntax error before an unknown subtype is.
    return std::unexpected(QlError::unsupported(
        str_cat("GEOMETRY(", subtype, "): the stored kinds are Point and Geo")));
  }
  if (word == "HALFVEC" || word == "SPARSEVEC")
    return std::unexpected(QlError::refused(word, kVectorTypeRefusal, 1));
  return std::unexpected(QlError::unsupported(
      str_cat("column type `", word,
              "` is not a type of this dialect (docs/lang/QL_CONTRACT.md §2.1 lists them)")));
}

QlResult<ColumnDef> Parser::column_def() {
  ColumnDef def;
  def.name = ZV_TRY(name());
  def.column_type = ZV_TRY(column_type());
  // The default and NOT NULL may come in either order but end up in one rule, so both are
  // collected here until the loop is done.
  std::optional<DefaultGenerator> generator;
  bool not_null = false;
  // Reads the options in any order and stops at the first token that is not one of them, which is
  // left for the caller. A repeated DEFAULT replaces the earlier one.
  while (at(TokenKind::Ident)) {
    if (at_keyword("NOT")) {
      // Looks one token ahead before consuming anything, so a NOT without NULL is left unread in
      // full.
      if (!keyword_at(1, "NULL")) break;
      advance();
      advance();
      // A plain NULL is accepted and changes nothing, so it does not undo a NOT NULL written
      // before it.
      not_null = true;
    } else if (eat_keyword("NULL")) {
    } else if (eat_keyword("UNIQUE")) {
      def.unique = true;
    } else if (eat_keyword("PRIMARY")) {
      // PRIMARY KEY sets its own flag alone; `unique` and the rule's NOT NULL are set by their own
      // words.
      ZV_TRY(expect_keyword("KEY"));
      def.primary_key = true;
    } else if (eat_keyword("DEFAULT")) {
      generator = ZV_TRY(default_generator());
    } else if (at_keyword("CHECK")) {
      // Tested by name so that the user gets the reason; the break at the end of the chain would
      // leave CHECK to be reported as a stray word. The keyword is not consumed, so peek() still
      // shows it as written.
      return std::unexpected(QlError::unsupported(
          str_cat("column constraint `", peek().text,
                  "`: the descriptor's per-field slot holds a DEFAULT generator and a NOT NULL "
                  "flag, and nothing else")));
    } else if (at_keyword("GENERATED")) {
      return std::unexpected(QlError::refused("GENERATED ALWAYS", kGeneratedRefusal, 0));
    } else if (eat_keyword("REFERENCES")) {
      // `reference.column` stays empty when no parentheses follow the table, which keeps
      // `REFERENCES t` distinct from `REFERENCES t (id)`.
      ColumnReference reference;
      reference.table = ZV_TRY(table_name());
      if (eat(TokenKind::LParen)) {
        reference.column = ZV_TRY(name());
        ZV_TRY(expect(TokenKind::RParen));
      }
      // The check comes right after the reference, where these words can start a referential
      // action. The word is left unread so that peek_keyword() can name it in the message.
      if (at_keyword("ON") || at_keyword("MATCH") || at_keyword("DEFERRABLE"))
        return std::unexpected(QlError::unsupported(
            str_cat("REFERENCES ... ", *peek_keyword(),
                    ": an edge's end is kept by the graph's own RESTRICT/CASCADE (GRAPH_CONTRACT "
                    "6.1); there are no referential actions to name")));
      def.references = std::move(reference);
    } else {
      break;
    }
  }
  // A rule exists if at least one of the two was written: `qty INT NOT NULL` gives a rule with no
  // generator, and `qty INT NULL` gives no rule.
  if (not_null || generator) def.rule = ColumnRule{std::move(generator), not_null};
  return def;
}

QlResult<DefaultGenerator> Parser::default_generator() {
  // A literal such as `DEFAULT 0` is refused here, because a generator has to start with a word.
  if (!at(TokenKind::Ident))
    return std::unexpected(QlError::unsupported(
        str_cat("DEFAULT ", peek().to_text(),
                ": the generator set is closed -- now(), ulid(), uuid4(), uuid5(namespace, name) "
                "-- and an arbitrary expression is the GENERATED ALWAYS row of QL_CONTRACT §2")));
  // Kept for the argument errors of uuid5, which point at the generator's name and not at the
  // argument.
  const uint64_t generator_offset = offset();
  const std::string word = *next_token().keyword();
  // The generators without arguments take an optional `()`.
  auto empty_call = [&](DefaultGenerator generator) -> QlResult<DefaultGenerator> {
    // `now` and `now()` give the same generator. An opening parenthesis must be closed at once, so
    // `now(3)` is a syntax error.
    if (eat(TokenKind::LParen)) ZV_TRY(expect(TokenKind::RParen));
    return generator;
  };
  if (word == "NOW" || word == "CURRENT_TIMESTAMP" || word == "STATEMENT_TIMESTAMP" ||
      word == "TRANSACTION_TIMESTAMP")
    return empty_call(DefaultGenerator{DefaultGenerator::Now{}});
  if (word == "UUID4" || word == "GEN_RANDOM_UUID" || word == "UUID_GENERATE_V4")
    return empty_call(DefaultGenerator{DefaultGenerator::Uuid4{}});
  if (word == "ULID") return empty_call(DefaultGenerator{DefaultGenerator::Ulid{}});
  if (word == "UUID5" || word == "UUID_GENERATE_V5") {
    // Unlike the other generators, uuid5 must have its parentheses and both arguments, each
    // written as a string literal.
    ZV_TRY(expect(TokenKind::LParen));
    if (!at(TokenKind::StringLit))
      return std::unexpected(
          QlError::syntax(str_cat("uuid5 takes a namespace UUID written as a string, found `",
                                  peek().to_text(), "`"),
                          generator_offset));
    const std::string namespace_text = next_token().text.str();
    ZV_TRY(expect(TokenKind::Comma));
    if (!at(TokenKind::StringLit))
      return std::unexpected(QlError::syntax(
          str_cat("uuid5 takes a name written as a string, found `", peek().to_text(), "`"),
          generator_offset));
    // The namespace bytes start out empty and are filled below, once the text has been parsed.
    DefaultGenerator::Uuid5 uuid5{{}, next_token().text.str()};
    ZV_TRY(expect(TokenKind::RParen));
    // Parsed after the closing parenthesis has been read, so an error in the call's syntax is
    // reported ahead of a malformed namespace.
    auto bytes = engine::parse_uuid_namespace(namespace_text);
    if (!bytes) return std::unexpected(uuid5_namespace_error(bytes.error()));
    uuid5.namespace_bytes = *bytes;
    return DefaultGenerator{std::move(uuid5)};
  }
  return std::unexpected(QlError::unsupported(
      str_cat("DEFAULT ", word,
              ": the generator set is closed -- now(), ulid(), uuid4(), uuid5(namespace, name) -- "
              "and each member is O(1) per row; an arbitrary expression is the GENERATED ALWAYS "
              "row of QL_CONTRACT §2")));
}

// Keeps the engine's own text and puts `uuid5 namespace: ` in front. The result is an unsupported
// error, not a syntax error, and carries no offset of its own.
QlError uuid5_namespace_error(const engine::Error& error) {
  return QlError::unsupported(str_cat("uuid5 namespace: ", error.display()));
}

// Both members are written because the kind alone does not identify the type: DATE and BIGINT have
// the same kind.
void ColumnType::debug(DebugFmt& f) const {
  f.begin_struct("ColumnType");
  f.field("kind", [&](DebugFmt& g) { kind.debug(g); });
  f.field("display", [&](DebugFmt& g) { g.quoted(display); });
  f.end_struct();
}

void ColumnReference::debug(DebugFmt& f) const {
  f.begin_struct("ColumnReference");
  f.field("table", [&](DebugFmt& g) { g.quoted(table); });
  f.field("column", [&](DebugFmt& g) {
    debug_optional(g, column, [](DebugFmt& h, const std::string& c) { h.quoted(c); });
  });
  f.end_struct();
}

void DefaultGenerator::debug(DebugFmt& f) const {
  // The generators without data are written as a bare word; Uuid5, in the last else, is the one
  // that has fields to show.
  std::visit(
      [&](const auto& generator) {
        using T = std::decay_t<decltype(generator)>;
        if constexpr (std::is_same_v<T, Now>) {
          f.text("Now");
        } else if constexpr (std::is_same_v<T, Uuid4>) {
          f.text("Uuid4");
        } else if constexpr (std::is_same_v<T, Ulid>) {
          f.text("Ulid");
        } else {
          f.begin_struct("Uuid5");
          // The namespace is formatted back from its bytes, as the spelling used in the statement
          // is not kept.
          f.field("namespace",
                  [&](DebugFmt& g) { g.quoted(engine::format_uuid(generator.namespace_bytes)); });
          f.field("name", [&](DebugFmt& g) { g.quoted(generator.name); });
          f.end_struct();
        }
      },
      value);
}

void ColumnRule::debug(DebugFmt& f) const {
  f.begin_struct("ColumnRule");
  // The form's field name is `default`, while the member is default_generator, since `default` is
  // a C++ keyword.
  f.field("default", [&](DebugFmt& g) {
    debug_optional(g, default_generator,
                   [](DebugFmt& h, const DefaultGenerator& generator) { generator.debug(h); });
  });
  f.field("not_null", [&](DebugFmt& g) { debug_bool(g, not_null); });
  f.end_struct();
}

// Absent parts are written too: a column without options still shows its empty reference, its
// empty rule and both flags as false.
void ColumnDef::debug(DebugFmt& f) const {
  f.begin_struct("ColumnDef");
  f.field("name", [&](DebugFmt& g) { g.quoted(name); });
  f.field("column_type", [&](DebugFmt& g) { column_type.debug(g); });
  f.field("references", [&](DebugFmt& g) {
    debug_optional(g, references, [](DebugFmt& h, const ColumnReference& r) { r.debug(h); });
  });
  f.field("rule", [&](DebugFmt& g) {
    debug_optional(g, rule, [](DebugFmt& h, const ColumnRule& r) { r.debug(h); });
  });
  f.field("primary_key", [&](DebugFmt& g) { debug_bool(g, primary_key); });
  f.field("unique", [&](DebugFmt& g) { debug_bool(g, unique); });
  f.end_struct();
}

}  // namespace zorvial::lang
