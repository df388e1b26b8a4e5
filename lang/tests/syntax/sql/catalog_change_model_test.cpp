// The statements that change or remove catalog objects against an independent model: a
// generator draws random names (spaces, double quotes, upper case, non-ASCII text, words the
// grammar or the refusal table knows, dotted prefixes and schemas), writes ALTER TABLE, DROP and
// ALTER PROPERTY GRAPH texts from them with the keywords in random case, and checks that `parse`
// gives back exactly the statement the model built: every name as written, every flag.
//
// The seed is fixed; ZORVIAL_MODEL_RUNS sets how many statements run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"
#include "lang/tests/syntax/sql/model_runs.h"

namespace zorvial::lang {
namespace catalog_change_model_test {

using Tag = Statement::Tag;

// Every draw comes from one engine, so adding, removing or moving a draw shifts what later calls
// return, and the same seed then yields other statements. Names come back as a pair of what to
// write and what to expect, so the builders below never have to work out an answer from the text.
class Generator {
 public:
  explicit Generator(uint64_t seed) : random_(seed) {}

  // True about once in `one_in` calls: chance(2) is an even draw, chance(4) one in four. `one_in`
  // must not be 0, as it is the divisor.
  bool chance(unsigned one_in) { return random_() % one_in == 0; }

  // A keyword in random ASCII case.
  std::string keyword(std::string_view upper) {
    std::string out(upper);
    // Only capital ASCII letters are drawn for, so the argument has to be given in capitals to
    // vary: `TO` comes out as TO, To, tO or to.
    for (char& c : out)
      if (c >= 'A' && c <= 'Z' && chance(2)) c = static_cast<char>(c - 'A' + 'a');
    return out;
  }

  // A name and the text that writes it: plain words unquoted or quoted at random, every other
  // name quoted with its inner quotes doubled.
  struct Name {
    // What the parser should answer. From `table` this is the qualified form, which may hold a
    // NUL.
    std::string name;
    std::string text;
  };
  Name name() {
    static const char* const kPlain[] = {"a", "b_2", "col", "t1", "person", "_x"};
    // These are always written in quotes. Keeping `to`, `column` and `if` here is what keeps forms
    // such as `RENAME "to" TO x` readable in one way only, because `name` never writes those words
    // bare.
    static const char* const kQuoted[] = {
        "Abc",    "sp ace", "q\"uote", "\"\"", "ünï",   "日本", "values", "close",  "to",
        "column", "if",     "cascade", "KEY",  "label", "add",  "unique", "SELECT", "public",
        "_key",   " ",      "a.b",     "x,y",  "(",     "'",    "--",     "/*"};
    if (chance(2)) {
      std::string plain = kPlain[random_() % std::size(kPlain)];
      return {plain, chance(2) ? plain : quoted(plain)};
    }
    std::string text = kQuoted[random_() % std::size(kQuoted)];
    if (chance(3)) text += std::to_string(random_() % 100);
    return {text, quoted(text)};
  }

  // A name read by `Parser::name`: a one-part name, or two parts of which the last counts.
  Name last_part_name() {
    Name n = name();
    // The prefix goes into the text only: `"a.b".col` is still expected to read as `col`.
    if (chance(3)) n.text = name().text + "." + n.text;
    return n;
  }

  // A table read by `Parser::table_name` and its internal qualified form.
  Name table() {
    Name table = name();
    if (!chance(2)) return table;
    Name schema = chance(4) ? Name{"public", keyword("PUBLIC")} : name();
    std::string lower = schema.name;
    // Lowering serves the comparison alone; a schema that is kept stays in its own case.
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // PUBLIC in any ASCII case, quoted or bare, leaves just the table name. Any other schema is
    // joined with a NUL: schema `a` and table `col` give a, NUL, col, which stays distinct from a
    // table quoted as `"a.col"`. The NUL has to be added as a char; the string literal "\0" would
    // append nothing.
    std::string qualified = lower == "public" ? table.name : schema.name + '\0' + table.name;
    return {qualified, schema.text + "." + table.text};
  }

  uint64_t below(uint64_t n) { return random_() % n; }

 private:
  static std::string quoted(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
      // `q"uote` is written `"q""uote"`, and the name made of two quotes becomes six. Going byte
      // by byte leaves UTF-8 characters whole, since no byte of a multi-byte one equals a quote.
      if (c == '"') out += '"';
      out += c;
    }
    return out + "\"";
  }

  std::mt19937_64 random_;
};

struct Drawn {
  std::string text;
  Statement expected;
};

// Picks one of four actions. Three fill `alter` and leave through the last return; ADD UNIQUE
// returns from inside the switch, because it is expected as a statement of its own kind.
Drawn alter_table(Generator& g) {
  Generator::Name table = g.table();
  std::string text = g.keyword("ALTER") + " " + g.keyword("TABLE") + " " + table.text + " ";
  AlterTableStatement alter;
  alter.table = table.name;
  switch (g.below(4)) {
    case 0: {
      Generator::Name to = g.last_part_name();
      text += g.keyword("RENAME") + " " + g.keyword("TO") + " " + to.text;
      alter.action.value = AlterAction::RenameTo{to.name};
      break;
    }
    case 1: {
      Generator::Name from = g.last_part_name();
      Generator::Name to = g.last_part_name();
      // COLUMN is optional and leaves no trace in the model: `RENAME a TO b` and `RENAME COLUMN a
      // TO b` expect the same action.
      text += g.keyword("RENAME") + (g.chance(2) ? " " + g.keyword("COLUMN") : "") + " " +
              from.text + " " + g.keyword("TO") + " " + to.text;
      alter.action.value = AlterAction::RenameColumn{from.name, to.name};
      break;
    }
    case 2: {
      Generator::Name column = g.last_part_name();
      // The flag is drawn once and then steers the text, so the two cannot disagree. COLUMN and
      // RESTRICT are drawn while writing, since the model does not record them.
      AlterAction::DropColumn drop{column.name, g.chance(2)};
      text += g.keyword("DROP") + (g.chance(2) ? " " + g.keyword("COLUMN") : "") +
              (drop.if_exists ? " " + g.keyword("IF") + " " + g.keyword("EXISTS") : "") + " " +
              column.text + (g.chance(2) ? " " + g.keyword("RESTRICT") : "");
      alter.action.value = std::move(drop);
      break;
    }
    default: {
      AddUniqueStatement unique;
      unique.table = table.name;
      text += g.keyword("ADD");
      if (g.chance(2)) {
        Generator::Name constraint = g.name();
        text += " " + g.keyword("CONSTRAINT") + " " + constraint.text;
        unique.constraint = constraint.name;
      }
      text += " " + g.keyword("UNIQUE") + " (";
      // One to three columns in written order. They are drawn independently, so a name can occur
      // twice and is then expected twice.
      for (uint64_t column_index = 0, count = 1 + g.below(3); column_index < count;
           ++column_index) {
        Generator::Name column = g.last_part_name();
        text += (column_index > 0 ? ", " : "") + column.text;
        unique.columns.push_back(column.name);
      }
      return {text + ")", Statement::of<Tag::AddUnique>(std::move(unique))};
    }
  }
  return {text, Statement::of<Tag::AlterTable>(std::move(alter))};
}

Drawn drop(Generator& g) {
  const bool if_exists = g.chance(2);
  std::string text = g.keyword("DROP") + " ";
  // Adds the object's keywords, the optional IF EXISTS and a space, so it has to run before the
  // name is appended: `DROP ` grows to `DROP INDEX IF EXISTS `.
  auto head = [&](std::string words) {
    text += words + (if_exists ? " " + g.keyword("IF") + " " + g.keyword("EXISTS") : "") + " ";
  };
  switch (g.below(4)) {
    case 0: {
      Generator::Name table = g.table();
      head(g.keyword("TABLE"));
      // Three endings but two outcomes: CASCADE expects true, while RESTRICT and no word at all
      // both expect false.
      DropTableStatement drop{table.name, if_exists, g.chance(2)};
      text += table.text + (drop.cascade  ? " " + g.keyword("CASCADE")
                            : g.chance(2) ? " " + g.keyword("RESTRICT")
                                          : "");
      return {text, Statement::of<Tag::DropTable>(std::move(drop))};
    }
    case 1: {
      Generator::Name index = g.last_part_name();
      head(g.keyword("INDEX"));
      return {text + index.text,
              Statement::of<Tag::DropIndex>(DropIndexStatement{index.name, if_exists})};
    }
    case 2: {
      Generator::Name schema = g.last_part_name();
      head(g.keyword("SCHEMA"));
      return {text + schema.text + (g.chance(2) ? " " + g.keyword("RESTRICT") : ""),
              Statement::of<Tag::DropSchema>(DropSchemaStatement{schema.name, if_exists})};
    }
    default: {
      Generator::Name graph = g.last_part_name();
      head(g.keyword("PROPERTY") + " " + g.keyword("GRAPH"));
      return {
          text + graph.text + (g.chance(2) ? " " + g.keyword("RESTRICT") : ""),
          Statement::of<Tag::DropPropertyGraph>(DropPropertyGraphStatement{graph.name, if_exists})};
    }
  }
}

Drawn alter_property_graph(Generator& g) {
  Generator::Name name = g.last_part_name();
  CreatePropertyGraphStatement graph;
  graph.name = name.name;
  graph.alter = true;
  std::string text =
      g.keyword("ALTER") + " " + g.keyword("PROPERTY") + " " + g.keyword("GRAPH") + " " + name.text;
  // One to three ADD clauses, vertex and edge mixed freely. Entries of all clauses gather in the
  // same two lists, so the vertex clauses `(a)` and `(b_2, col)` are expected as a, b_2, col, with
  // no mark of where a clause ended.
  for (uint64_t clause = 0, clauses = 1 + g.below(3); clause < clauses; ++clause) {
    const bool vertex = g.chance(2);
    text += " " + g.keyword("ADD") + " " +
            g.keyword(vertex ? (g.chance(2) ? "VERTEX" : "NODE")
                             : (g.chance(2) ? "EDGE" : "RELATIONSHIP")) +
            " " + g.keyword("TABLES") + " (";
    for (uint64_t entry = 0, entries = 1 + g.below(3); entry < entries; ++entry) {
      Generator::Name table = g.table();
      text += (entry > 0 ? ", " : "") + table.text;
      if (vertex) {
        graph.vertex_tables.push_back(table.name);
        continue;
      }
      EdgeTableDef edge;
      edge.table = table.name;
      // Pointers let one loop fill both ends in place, SOURCE first. The `(_key)` after a target
      // is optional and adds nothing to the model.
      for (EdgeEnd* end : {&edge.source, &edge.destination}) {
        Generator::Name key = g.last_part_name();
        Generator::Name target = g.table();
        text += " " + g.keyword(end == &edge.source ? "SOURCE" : "DESTINATION") + " " +
                g.keyword("KEY") + " (" + key.text + ") " + g.keyword("REFERENCES") + " " +
                target.text + (g.chance(3) ? " (_key)" : "");
        *end = EdgeEnd{key.name, target.name};
      }
      if (g.chance(2)) {
        Generator::Name label = g.last_part_name();
        text += " " + g.keyword("LABEL") + " " + label.text;
        edge.label = label.name;
      }
      graph.edge_tables.push_back(std::move(edge));
    }
    text += ")";
  }
  return {text, Statement::of<Tag::CreatePropertyGraph>(std::move(graph))};
}

TEST(CatalogChangeModelTest, ParseGivesBackTheModel) {
  const uint64_t runs = model_runs(3000);
  Generator g(0xa17e7001);
  for (uint64_t run = 0; run < runs; ++run) {
    const uint64_t form = g.below(3);
    Drawn drawn = form == 0 ? alter_table(g) : form == 1 ? drop(g) : alter_property_graph(g);
    auto parsed = parse(drawn.text);
    // gtest evaluates the streamed part only on failure, so `error()` is reached only when there
    // is one. The first mismatch ends the test and prints the statement.
    ASSERT_TRUE(parsed) << drawn.text << ": " << parsed.error().display();
    ASSERT_EQ(*parsed, drawn.expected) << drawn.text << "\n  parsed: " << debug_text(*parsed)
                                       << "\n  model:  " << debug_text(drawn.expected);
  }
}

}  // namespace catalog_change_model_test
}  // namespace zorvial::lang
