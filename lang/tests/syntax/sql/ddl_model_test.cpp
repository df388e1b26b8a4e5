// The DDL statements against an independent model: a generator draws random table and index
// definitions (names that need quoting, every column type with the display it gives, column
// rules, references, table constraints and WITH keys in random order and letter case), writes
// them as CREATE TABLE and CREATE INDEX texts, follows each table with an ALTER TABLE ... RENAME
// of it or of one of its columns and with INSERT rows into it (exact integers at the edges of
// the double, i64 and u64, strings with quotes, parameters, pgcrypto calls, points with SRID
// 4326), and checks that `parse` gives back exactly the drawn statement.
//
// The seed is fixed; ZORVIAL_MODEL_RUNS sets how many statements of each kind are drawn.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/engine/src/schema/column_rule.h"
#include "lang/src/syntax/sql/alter_table.h"
#include "lang/src/syntax/sql/create_index.h"
#include "lang/src/syntax/sql/create_table.h"
#include "lang/src/syntax/sql/insert.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"
#include "lang/tests/syntax/sql/model_runs.h"

namespace zorvial::lang {
namespace ddl_model_test {

// The default handed to `model_runs` by both tests. One run of the CREATE TABLE test checks up to
// three statements.
constexpr uint64_t kDefaultRuns = 2000;

// Names that must be written quoted: spaces, quotes, non-ASCII, words that begin a constraint
// or have a refusal row, and one that holds a dot.
const std::vector<std::string> kQuotedNames = {
    "values", "close",      "With Space", "say \"hi\"", "\"\"",    "Ünïcode", "名前",
    "unique", "CHECK",      "primary",    "not",        "a.b",     "WITH",    "index",
    "select", "1st column", "tab\there",  "constraint", "'quote'", "ALL",     "on"};

// Draws a statement and its SQL text side by side: the methods that return a pair make one set of
// random choices and record it both as the model and as text. Whatever the parser drops or
// normalizes (letter case of keywords, quoting, aliases, constraint names) must therefore go into
// the text alone. The draws come from one engine in sequence, so adding or removing one changes
// what a seed produces from there on.
class Generator {
 public:
  explicit Generator(uint64_t seed) : random_(seed) {}

  // Gives 0 to n - 1. `n` must not be zero, since the remainder would then divide by zero.
  size_t below(size_t n) { return static_cast<size_t>(random_() % n); }
  // True about once in `one_in` draws, so `chance(3)` holds for a third of them.
  bool chance(size_t one_in) { return below(one_in) == 0; }

  // A keyword in random letter case.
  std::string word(std::string_view upper) {
    // Letters are lowered one by one, so `INDEX` may come out as `iNdEx`. Digits and underscores
    // are kept and use up no draw, because `chance` stands last in the condition.
    std::string out(upper);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z' && chance(2)) c = static_cast<char>(c - 'A' + 'a');
    return out;
  }

  // Spacing between tokens.
  std::string gap() {
    // Half of the draws give a plain space. The result is never empty, so two words joined by it
    // cannot run together into one token.
    switch (below(6)) {
      case 0:
        return "\n  ";
      case 1:
        return "  ";
      case 2:
        return " /* c */ ";
      default:
        return " ";
    }
  }

  // A name as the model holds it: a plain word (no keyword starts with q) or one that needs
  // quoting.
  std::string name() {
    if (chance(3)) return kQuotedNames[below(kQuotedNames.size())];
    static constexpr char kChars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
    std::string out = chance(2) ? "q" : "Q";
    const size_t length = below(7);
    // `sizeof kChars` counts the terminating NUL, and the `- 1` keeps it from being drawn into a
    // name. With 0 to 6 characters added, a plain name is 1 to 7 long.
    for (size_t i = 0; i < length; ++i) out.push_back(kChars[below(sizeof kChars - 1)]);
    return out;
  }

  // The name written: bare when it is a plain word (sometimes quoted anyway), else quoted with
  // inner quotes doubled.
  std::string written(const std::string& name) {
    // The first letter decides, because characters alone would not do: `unique` is made of plain
    // letters but would begin a constraint if written bare. Only names starting with q or Q are
    // known to be no keyword.
    bool plain = (name[0] == 'q' || name[0] == 'Q');
    for (char c : name)
      plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_');
    if (plain && !chance(4)) return name;
    std::string out = "\"";
    for (char c : name) {
      // The name `say "hi"` is written as `"say ""hi"""`.
      if (c == '"') out.push_back('"');
      out.push_back(c);
    }
    return out + "\"";
  }

  // A table name: the model's qualified form and the text.
  std::pair<std::string, std::string> table_name() {
    std::string table = name();
    // Two thirds of the names have no schema. Of the rest, a third are in the public schema, which
    // the model leaves out, and the others keep their schema.
    if (!chance(3)) return {table, written(table)};
    if (chance(3)) {
      // Both spellings, bare or quoted, must give the bare table name.
      std::string schema = chance(2) ? "public" : "PUBLIC";
      return {table, (chance(2) ? schema : "\"" + schema + "\"") + "." + written(table)};
    }
    std::string schema = name();
    // The NUL is built by count, since a string made from the literal "\0" would be empty. With
    // NUL as separator, a quoted name that holds a dot, such as `a.b`, cannot be mistaken for a
    // schema and a table.
    return {schema + std::string(1, '\0') + table, written(schema) + "." + written(table)};
  }

  // Single quotes are doubled, so `it's` becomes `'it''s'`; other characters go in as they are.
  std::string string_literal(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
      if (c == '\'') out.push_back('\'');
      out.push_back(c);
    }
    return out + "'";
  }

  // A column type: the model's type and the text.
  std::pair<ColumnType, std::string> column_type() {
    struct Plain {
      const char* written;
      engine::Kind::Code code;
      const char* display;
    };
    // Several spellings share one model type: `SMALLINT` is displayed as `INT` and `VARCHAR` as
    // `TEXT`. The dates and timestamps have the kind `Int` and differ from the integers by their
    // display alone.
    static const Plain kPlain[] = {
        {"INT", engine::Kind::Int, "INT"},
        {"INT4", engine::Kind::Int, "INT"},
        {"INTEGER", engine::Kind::Int, "INT"},
        {"SMALLINT", engine::Kind::Int, "INT"},
        {"BIGINT", engine::Kind::Int, "BIGINT"},
        {"INT8", engine::Kind::Int, "BIGINT"},
        {"REAL", engine::Kind::Real, "REAL"},
        {"FLOAT4", engine::Kind::Real, "REAL"},
        {"DOUBLE PRECISION", engine::Kind::Real, "DOUBLE PRECISION"},
        {"TEXT", engine::Kind::Text, "TEXT"},
        {"VARCHAR", engine::Kind::Text, "TEXT"},
        {"BOOL", engine::Kind::Bool, "BOOLEAN"},
        {"BOOLEAN", engine::Kind::Bool, "BOOLEAN"},
        {"JSON", engine::Kind::Json, "JSONB"},
        {"JSONB", engine::Kind::Json, "JSONB"},
        {"DATE", engine::Kind::Int, "DATE"},
        {"TIMESTAMP", engine::Kind::Int, "TIMESTAMPTZ"},
        {"TIMESTAMP WITH TIME ZONE", engine::Kind::Int, "TIMESTAMPTZ"},
        {"TIMESTAMPTZ", engine::Kind::Int, "TIMESTAMPTZ"},
    };
    // The three extra picks stand for the types with arguments: one for VECTOR and two for the
    // geometry types.
    const size_t pick = below(std::size(kPlain) + 3);
    if (pick < std::size(kPlain)) {
      const Plain& p = kPlain[pick];
      std::string text;
      // The words of a type are written one by one so that a gap, possibly a newline or a comment,
      // can fall inside `DOUBLE PRECISION`.
      for (std::string_view part : split_words(p.written))
        text += (text.empty() ? "" : gap()) + word(part);
      return {ColumnType{engine::Kind{p.code, 0}, p.display}, text};
    }
    if (pick == std::size(kPlain)) {
      // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold, so a dimension
      // read through a double would come back as 9007199254740992. The last value is the largest
      // that fits in 64 bits.
      static constexpr uint64_t kEdges[] = {
          1, 3, 384, 16384, 16385, 9007199254740993ull, 18446744073709551615ull};
      // The other half lies in 1 to 4096; zero is left out because a dimension must be positive.
      const uint64_t lanes = chance(2) ? kEdges[below(std::size(kEdges))] : 1 + below(4096);
      return {ColumnType{engine::Kind::vector(lanes), "VECTOR(" + std::to_string(lanes) + ")"},
              word("VECTOR") + "(" + std::to_string(lanes) + ")"};
    }
    const std::string base = word(chance(2) ? "GEOMETRY" : "GEOGRAPHY");
    // The type without brackets must read like the subtype GEOMETRY. GEOGRAPHY gives the same
    // model as GEOMETRY.
    if (pick == std::size(kPlain) + 1 && chance(3))
      return {ColumnType{engine::Kind{engine::Kind::Geo, 0}, "GEOMETRY(GEOMETRY,4326)"}, base};
    static constexpr const char* kSubtypes[] = {"POINT", "POLYGON", "LINESTRING", "MULTIPOLYGON",
                                                "GEOMETRY"};
    const std::string subtype = kSubtypes[below(std::size(kSubtypes))];
    std::string text = base + "(" + word(subtype);
    // The SRID may be missing, `4326` or `4326.0`; the display shows 4326 in each case.
    if (chance(2)) text += std::string(", ") + (chance(2) ? "4326" : "4326.0");
    text += ")";
    // POINT has a kind of its own and is displayed as `Point`, while the other subtypes share
    // `Geo` and stay in upper case.
    if (subtype == "POINT")
      return {ColumnType{engine::Kind{engine::Kind::Point, 0}, "GEOMETRY(Point,4326)"}, text};
    return {ColumnType{engine::Kind{engine::Kind::Geo, 0}, "GEOMETRY(" + subtype + ",4326)"}, text};
  }

  // A DEFAULT generator: the model's and the text after DEFAULT.
  std::pair<DefaultGenerator, std::string> default_generator() {
    // The brackets after a function without arguments are optional and leave no mark in the model.
    auto empty_call = [&](std::string_view spelling) {
      return word(spelling) + (chance(2) ? "()" : "");
    };
    static constexpr const char* kNow[] = {"NOW", "CURRENT_TIMESTAMP", "STATEMENT_TIMESTAMP",
                                           "TRANSACTION_TIMESTAMP"};
    static constexpr const char* kUuid4[] = {"UUID4", "GEN_RANDOM_UUID", "UUID_GENERATE_V4"};
    switch (below(4)) {
      case 0:
        return {DefaultGenerator{DefaultGenerator::Now{}}, empty_call(kNow[below(4)])};
      case 1:
        return {DefaultGenerator{DefaultGenerator::Uuid4{}}, empty_call(kUuid4[below(3)])};
      case 2:
        return {DefaultGenerator{DefaultGenerator::Ulid{}}, empty_call("ULID")};
      default: {
        DefaultGenerator::Uuid5 uuid5;
        for (uint8_t& b : uuid5.namespace_bytes) b = static_cast<uint8_t>(below(256));
        uuid5.name = chance(2) ? name() : "it's";
        std::string ns = engine::format_uuid(uuid5.namespace_bytes);
        // The model holds the namespace as bytes, so neither the case of the hex letters nor the
        // prefix may change the result. The prefix is added after this loop and so stays in lower
        // case.
        for (char& c : ns)
          if (c >= 'a' && c <= 'f' && chance(2)) c = static_cast<char>(c - 'a' + 'A');
        if (chance(3)) ns = "urn:uuid:" + ns;
        std::string text = word(chance(2) ? "UUID5" : "UUID_GENERATE_V5") + "(" +
                           string_literal(ns) + "," + gap() + string_literal(uuid5.name) + ")";
        return {DefaultGenerator{std::move(uuid5)}, text};
      }
    }
  }

  // A column definition with its constraints in random order.
  std::pair<ColumnDef, std::string> column_def() {
    ColumnDef def;
    def.name = name();
    auto [type, type_text] = column_type();
    def.column_type = type;
    std::string text = written(def.name) + gap() + type_text;
    std::optional<DefaultGenerator> generator;
    bool not_null = false;
    // Up to three constraints are drawn, and the same one may come twice. A second DEFAULT or
    // REFERENCES replaces the first, while the flags just stay set.
    const size_t items = below(4);
    for (size_t i = 0; i < items; ++i) {
      text += gap();
      switch (below(6)) {
        case 0:
          text += word("NOT") + gap() + word("NULL");
          not_null = true;
          break;
        case 1:
          // Nothing is recorded for NULL, and it does not undo NOT NULL: `NOT NULL NULL` still
          // leaves `not_null` true.
          text += word("NULL");
          break;
        case 2:
          text += word("UNIQUE");
          def.unique = true;
          break;
        case 3:
          text += word("PRIMARY") + gap() + word("KEY");
          def.primary_key = true;
          break;
        case 4: {
          auto [g, g_text] = default_generator();
          text += word("DEFAULT") + gap() + g_text;
          generator = g;
          break;
        }
        default: {
          auto [table, table_text] = table_name();
          ColumnReference reference{table, std::nullopt};
          text += word("REFERENCES") + gap() + table_text;
          if (chance(2)) {
            reference.column = name();
            text += gap() + "(" + written(*reference.column) + ")";
          }
          def.references = reference;
        }
      }
    }
    // The rule stays empty unless there is a generator or NOT NULL. PRIMARY KEY does not imply a
    // rule here.
    if (not_null || generator) def.rule = ColumnRule{generator, not_null};
    return {def, text};
  }

  // Appends `at_least` to `at_least + 2` names to `names` and returns their text. With `at_least`
  // 0 the list may be empty, which the callers allow just for `index: []`.
  std::string name_list(std::vector<std::string>& names, size_t at_least) {
    std::string text;
    const size_t count = at_least + below(3);
    for (size_t i = 0; i < count; ++i) {
      names.push_back(name());
      text += (i > 0 ? "," + gap() : "") + written(names.back());
    }
    return text;
  }

  std::pair<CreateTableStatement, std::string> create_table() {
    CreateTableStatement t;
    std::string text = word("CREATE") + gap() + word("TABLE") + gap();
    if (chance(3)) {
      text += word("IF") + gap() + word("NOT") + gap() + word("EXISTS") + gap();
      t.if_not_exists = true;
    }
    auto [table, table_text] = table_name();
    t.name = table;
    // The spelling is saved because it cannot be recovered from `t.name`, where a schema is joined
    // by a NUL and public is gone. `rename_in` and `insert_into` write it again.
    last_table_text = table_text;
    text += table_text + gap() + "(";
    const size_t elements = 1 + below(6);
    for (size_t i = 0; i < elements; ++i) {
      text += (i > 0 ? "," : "") + gap();
      // The constraint name is drawn straight into the text and not kept. It may precede a column
      // definition as well as a key.
      if (chance(4)) text += word("CONSTRAINT") + gap() + written(name()) + gap();
      const size_t pick = below(8);
      // A second PRIMARY KEY clause is refused by the parser, so this pick falls through to a
      // column once the list is filled. Testing the list is enough, because `name_list` puts at
      // least one name in it.
      if (pick == 0 && t.primary_key.empty()) {
        text +=
            word("PRIMARY") + gap() + word("KEY") + gap() + "(" + name_list(t.primary_key, 1) + ")";
      } else if (pick == 1) {
        // Each UNIQUE clause keeps its own list, so two clauses of one column differ from one
        // clause of two.
        std::vector<std::string> names;
        text += word("UNIQUE") + gap() + "(" + name_list(names, 1) + ")";
        t.unique.push_back(std::move(names));
      } else {
        auto [def, def_text] = column_def();
        t.columns.push_back(std::move(def));
        text += def_text;
      }
    }
    text += ")";
    if (chance(2)) {
      text += gap() + word("WITH") + gap() + "(";
      const size_t entries = 1 + below(4);
      bool index_written = false;
      for (size_t i = 0; i < entries; ++i) {
        text += (i > 0 ? "," + gap() : "");
        // Entry 0 of `TABLE_WITH_KEYS` is taken to be `index`; the two branches below depend on
        // that position.
        const size_t key = below(std::size(TABLE_WITH_KEYS));
        const std::string separator = chance(2) ? ": " : " = ";
        if (key == 0 && !index_written) {
          index_written = true;
          text += word("INDEX") + separator;
          switch (below(3)) {
            case 0:
              text += word("ALL");
              t.automatic_indexes = AutomaticIndexes{AutomaticIndexes::All{}};
              break;
            case 1:
              text += word("NONE");
              t.automatic_indexes = AutomaticIndexes{AutomaticIndexes::None{}};
              break;
            default: {
              AutomaticIndexes::Columns columns;
              text += "[" + name_list(columns.names, 0) + "]";
              t.automatic_indexes = AutomaticIndexes{std::move(columns)};
            }
          }
        } else {
          // `index` may be written once per statement, so a repeated draw of key 0 becomes key 1.
          const std::string_view family = TABLE_WITH_KEYS[key == 0 ? 1 : key];
          std::string upper(family);
          // `word` changes capital letters only, so the key has to be raised first to get a random
          // case.
          for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
          std::vector<std::string> names;
          text += word(upper) + separator + "[" + name_list(names, 1) + "]";
          // A list becomes one entry per name, and a repeated key appends more, in the order of
          // the text.
          for (std::string& n : names)
            t.family_indexes.push_back(FamilyIndex{std::string(family), n});
        }
      }
      text += ")";
    }
    if (chance(2)) text += ";";
    return {t, text};
  }

  // A value an INSERT row writes, and its text.
  std::pair<ValueExpr, std::string> value() {
    switch (below(6)) {
      case 0: {
        // Whole numbers at the edges of the double's exact range, of i64 and of u64.
        struct Edge {
          bool negative;
          uint64_t magnitude;
        };
        static constexpr Edge kEdges[] = {{false, 9007199254740992ull},
                                          {false, 9007199254740993ull},
                                          {true, 9007199254740993ull},
                                          {false, 9223372036854775807ull},
                                          {true, 9223372036854775808ull},
                                          {false, 18446744073709551615ull},
                                          {false, 0}};
        const Edge edge = kEdges[below(std::size(kEdges))];
        // The model keeps the rounded double beside the exact magnitude: 9007199254740993 becomes
        // 9007199254740992 as a double. The sign is held apart, so that -9223372036854775808 has a
        // magnitude one above the i64 maximum and still fits.
        const double magnitude = static_cast<double>(edge.magnitude);
        return {ValueExpr::Num{edge.negative ? -magnitude : magnitude, true,
                               WholeNumber{edge.negative, edge.magnitude}},
                (edge.negative ? "-" : "") + std::to_string(edge.magnitude)};
      }
      case 1:
        // A fraction has no whole number beside it. 0.25 is exact in binary, so comparing doubles
        // is reliable here.
        return {ValueExpr::Num{0.25, false, std::nullopt}, "0.25"};
      case 2: {
        const std::string text = chance(2) ? name() : "it's ''two''";
        return {ValueExpr::Str{text}, string_literal(text)};
      }
      case 3: {
        const uint64_t index = 1 + below(9);
        return {ValueExpr::Param{index}, "$" + std::to_string(index)};
      }
      case 4: {
        // The calls are nested from the inside out. Their names are in lower case in the model,
        // while the text writes them in random case.
        CallExpr digest{"digest", {ValueExpr::Param{1}, ValueExpr::Str{"sha256"}}};
        CallExpr encode{"encode", {ValueExpr::Call(std::move(digest)), ValueExpr::Str{"hex"}}};
        return {ValueExpr::Call(std::move(encode)),
                word("ENCODE") + "(" + word("DIGEST") + "($1, 'sha256'), 'hex')"};
      }
      default: {
        // Longitude runs from -180 to 180 and latitude from -90 to 90, both ends included.
        const int64_t lon = static_cast<int64_t>(below(361)) - 180;
        const int64_t lat = static_cast<int64_t>(below(181)) - 90;
        auto coordinate = [](int64_t v) {
          const uint64_t magnitude = static_cast<uint64_t>(v < 0 ? -v : v);
          return ValueExpr::Num{static_cast<double>(v), true, WholeNumber{v < 0, magnitude}};
        };
        return {ValueExpr::Geo(GeoArg{PointArg{coordinate(lon), coordinate(lat)}}),
                word("ST_SETSRID") + "(" + word("ST_MAKEPOINT") + "(" + std::to_string(lon) + ", " +
                    std::to_string(lat) + "), 4326)"};
      }
    }
  }

  // An INSERT into the table `create_table` drew last, naming its columns.
  std::pair<InsertStatement, std::string> insert_into(const CreateTableStatement& table) {
    InsertStatement insert;
    insert.table = table.name;
    std::string text =
        word("INSERT") + gap() + word("INTO") + gap() + last_table_text + gap() + "(";
    // The table must have at least one column, or the text would hold an empty list. `written`
    // draws the quoting afresh, so a column quoted in CREATE TABLE may be bare here and must still
    // give the same name.
    for (const ColumnDef& column : table.columns) {
      text += (insert.columns.empty() ? "" : ", ") + written(column.name);
      insert.columns.push_back(column.name);
    }
    text += ")" + gap() + word("VALUES");
    const size_t rows = 1 + below(3);
    for (size_t row_index = 0; row_index < rows; ++row_index) {
      std::vector<ValueExpr> row;
      text += (row_index > 0 ? "," : "") + gap() + "(";
      // A row has one value per column, but its kind is drawn without looking at the column type,
      // which parsing does not check.
      for (size_t value_index = 0; value_index < table.columns.size(); ++value_index) {
        auto [v, v_text] = value();
        row.push_back(std::move(v));
        text += (value_index > 0 ? ", " : "") + v_text;
      }
      text += ")";
      insert.rows.push_back(std::move(row));
    }
    return {insert, text};
  }

  // ALTER TABLE ... RENAME of the table `create_table` drew last: one of its columns (when it
  // has one) or the table itself.
  std::pair<AlterTableStatement, std::string> rename_in(const CreateTableStatement& table) {
    AlterTableStatement alter;
    alter.table = table.name;
    std::string text = word("ALTER") + gap() + word("TABLE") + gap() + last_table_text + gap() +
                       word("RENAME") + gap();
    const std::string new_name = name();
    // The test for no columns comes first: it forces a table rename and keeps `below(0)` from
    // being called for the column.
    if (table.columns.empty() || chance(3)) {
      alter.action = AlterAction{AlterAction::RenameTo{new_name}};
      return {alter, text + word("TO") + gap() + written(new_name)};
    }
    const std::string& from = table.columns[below(table.columns.size())].name;
    alter.action = AlterAction{AlterAction::RenameColumn{from, new_name}};
    if (chance(2)) text += word("COLUMN") + gap();
    return {alter, text + written(from) + gap() + word("TO") + gap() + written(new_name)};
  }

  std::pair<CreateIndexStatement, std::string> create_index() {
    CreateIndexStatement index;
    std::string text = word("CREATE") + gap();
    const std::string column = name();
    const std::string col = written(column);
    std::string key_text;
    // Cases 7 to 10 share the default branch, so the vector methods, with the most spellings, get
    // 4 draws in 11.
    switch (below(11)) {
      case 0:
        key_text = "(" + col + ")";
        index.key = IndexKey{IndexKey::Column{column}};
        break;
      case 1:
        key_text = word("USING") + gap() + word("BTREE") + gap() + "((" + col + "))";
        index.key = IndexKey{IndexKey::Column{column}};
        break;
      case 2:
        key_text = "(" + word("LOWER") + "(" + col + "))";
        index.key = IndexKey{IndexKey::Lower{column}};
        break;
      case 3: {
        const std::string member = chance(2) ? name() : "it's";
        key_text = (chance(2) ? "((" : "(") + col + "->>" + string_literal(member);
        // The second character tells how many brackets were opened. After a single one it is the
        // start of `col`, a letter or a double quote, so `((q->>'it''s'` gets two closing brackets
        // and `(q->>'it''s'` gets one.
        key_text += key_text[1] == '(' ? "))" : ")";
        index.key = IndexKey{IndexKey::JsonMember{column, member}};
        break;
      }
      case 4:
        key_text = word("USING") + gap() + word("GIN") + gap() + "(" + word("TO_TSVECTOR") + "(" +
                   string_literal(word("SIMPLE")) + ", " + col + "))";
        index.key = IndexKey{IndexKey::Fulltext{column}};
        break;
      case 5:
        key_text =
            word("USING") + gap() + word(chance(2) ? "GIST" : "SPGIST") + gap() + "(" + col + ")";
        index.key = IndexKey{IndexKey::Spatial{column}};
        break;
      case 6:
        key_text = word("USING") + gap() + word("EXACT") + gap() + "(" + col + ")";
        index.key = IndexKey{IndexKey::Exact{column}};
        break;
      default: {
        static constexpr const char* kVectorMethods[] = {"QUANTIZED", "HNSW", "IVFFLAT", "VAMANA",
                                                         "DISKANN"};
        const std::string method = kVectorMethods[below(std::size(kVectorMethods))];
        // The operator class is optional and leaves nothing in the model.
        key_text = word("USING") + gap() + word(method) + gap() + "(" + col +
                   (chance(2) ? gap() + word("VECTOR_COSINE_OPS") : "") + ")";
        // The alias records a method written under another name: HNSW and IVFFLAT give `Quantized`
        // and DISKANN gives `Vamana`, each with its alias. QUANTIZED and VAMANA have none.
        std::optional<std::string> alias;
        if (method == "HNSW") alias = "hnsw";
        if (method == "IVFFLAT") alias = "ivfflat";
        if (method == "DISKANN") alias = "diskann";
        if (method == "VAMANA" || method == "DISKANN")
          index.key = IndexKey{IndexKey::Vamana{column, alias}};
        else
          index.key = IndexKey{IndexKey::Quantized{column, alias}};
      }
    }
    // UNIQUE is drawn for plain column keys alone. The key is therefore chosen before the text
    // goes on, although UNIQUE stands ahead of it there.
    if (std::holds_alternative<IndexKey::Column>(index.key.value) && chance(2)) {
      index.unique = true;
      text += word("UNIQUE") + gap();
    }
    text += word("INDEX") + gap();
    if (chance(4)) {
      index.name = name();
      text += written(*index.name) + gap();
    }
    auto [table, table_text] = table_name();
    index.table = table;
    text += word("ON") + gap() + table_text + gap() + key_text;
    return {index, text};
  }

 private:
  // The pieces are views into `text`, so its characters must outlive them. The words must be
  // parted by single spaces, as a double one would yield an empty piece.
  static std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
      size_t space = text.find(' ');
      out.push_back(text.substr(0, space));
      if (space == std::string_view::npos) break;
      text.remove_prefix(space + 1);
    }
    return out;
  }

  std::mt19937_64 random_;

 public:
  // Empty until `create_table` has run, so that call must come before `insert_into` and
  // `rename_in`.
  std::string last_table_text;  // the table name as the last CREATE TABLE wrote it
};

// Returns void because the ASSERT macros need it. They leave this function alone, so the callers
// must look at `HasFatalFailure` themselves to stop.
template <Statement::Tag tag, class Payload>
void expect_parses_to(const std::string& text, Payload model) {
  const Statement expected = Statement::of<tag>(std::move(model));
  auto parsed = parse(text);
  ASSERT_TRUE(parsed.has_value()) << text << "\n" << parsed.error().display();
  // The printed forms are compared first because their difference is readable; the comparison
  // after it also covers whatever the printing leaves out.
  ASSERT_EQ(debug_text(*parsed), debug_text(expected)) << text;
  ASSERT_EQ(*parsed, expected) << text;
  // A deep copy equals and outlives the original.
  Statement copy = *parsed;
  // The result of this parse is not looked at; it replaces the statement the copy was made from.
  parsed = parse("SELECT x FROM y");
  ASSERT_EQ(copy, expected) << text;
}

TEST(DdlModelTest, CreateTableParsesToTheModel) {
  Generator generator(0x5eedddd1);
  for (uint64_t run = 0, runs = model_runs(kDefaultRuns); run < runs; ++run) {
    auto [model, text] = generator.create_table();
    // The model is passed as a copy, since the rename and the insert below still read it.
    expect_parses_to<Statement::Tag::CreateTable>(text, model);
    if (::testing::Test::HasFatalFailure()) return;
    // The same table and columns named again by ALTER TABLE ... RENAME and by an INSERT.
    auto [rename, rename_text] = generator.rename_in(model);
    expect_parses_to<Statement::Tag::AlterTable>(rename_text, std::move(rename));
    if (::testing::Test::HasFatalFailure()) return;
    // An INSERT needs a column to name, and a table drawn from constraints alone has none.
    if (model.columns.empty()) continue;
    auto [insert, insert_text] = generator.insert_into(model);
    expect_parses_to<Statement::Tag::Insert>(insert_text, std::move(insert));
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(DdlModelTest, CreateIndexParsesToTheModel) {
  // A seed of its own keeps these draws independent of the CREATE TABLE test, whichever runs
  // first.
  Generator generator(0x5eedddd2);
  for (uint64_t run = 0, runs = model_runs(kDefaultRuns); run < runs; ++run) {
    auto [model, text] = generator.create_index();
    expect_parses_to<Statement::Tag::CreateIndex>(text, std::move(model));
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace ddl_model_test
}  // namespace zorvial::lang
