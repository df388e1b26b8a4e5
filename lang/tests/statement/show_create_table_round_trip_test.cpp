// SHOW CREATE TABLE against a second road: random tables are made in one database, their SHOW
// CREATE TABLE text is parsed, compiled and applied to a fresh database, and the two catalogs
// must agree on every table's fields, declared types, column rules, edge-table ends and key,
// and indexes (names, families, fields, expressions, uniqueness, kinds). The tables draw every
// column kind, NOT NULL and each DEFAULT (uuid5 names with quotes), names that need quoting,
// schema-qualified tables, unique indexes, indexes dropped again and edge tables; their indexes
// cover btree, lower(), ->> with a quoted member, gin, gist, exact, quantized and vamana.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/index_drop.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/catalog/collections/names.h"
#include "core/engine/src/index/graph/edge_table_definition.h"
#include "core/engine/tests/support/store_test_util.h"
#include "lang/src/base/qualified_name.h"
#include "lang/src/statement/compile_statement.h"
#include "lang/src/syntax/print/sql_identifier.h"
#include "lang/src/syntax/sql/parser.h"

namespace zorvial::lang {
namespace show_create_table_round_trip_test {

using engine::IndexExpression;
using engine::IndexFamily;
using engine::Kind;

constexpr std::array<uint8_t, 16> kUrlNamespace = {0x6b, 0xa7, 0xb8, 0x11, 0x9d, 0xad, 0x11, 0xd1,
                                                   0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};

// ASSERT_TRUE returns from this helper only: a failed flush marks the test as failed and the
// caller goes on.
void commit_catalog(engine::Database& db) {
  auto done = engine::flush_allocators(db);
  ASSERT_TRUE(done) << done.error().display();
}

// ---- What one side's catalog holds, compared whole.

struct IndexPicture {
  // The members of an index that must survive the round trip. The index id is left out, because
  // two databases need not hand out the same one.
  std::string name;
  IndexFamily family = IndexFamily::Scalar;
  std::string field;
  std::optional<IndexExpression> expression;
  bool unique = false;
  Kind kind;
  bool operator==(const IndexPicture&) const = default;
};

// What a table looks like in one catalog, with names in place of ids so that two databases can be
// compared. The lists are compared in order, so a column or key that changes places counts as a
// difference.
struct TablePicture {
  std::string schema;
  std::string name;
  std::vector<engine::LayoutField> fields;
  std::vector<engine::DeclaredType> declared_types;
  std::vector<engine::ColumnRule> column_rules;
  std::vector<std::pair<std::string, std::string>> references;  // column, referenced table
  std::vector<std::string> key;
  // Set whenever the catalog holds an edge descriptor, so an edge table is told from a row table
  // even if it has no key.
  bool edge_table = false;
  std::vector<IndexPicture> indexes;  // in catalog order, dropping ones left out
  bool operator==(const TablePicture&) const = default;
};

// Text for a failed comparison only; equality is decided by operator==. An index's kind is
// compared but not written here, so two texts that read alike can still belong to unequal
// pictures.
std::string describe(const TablePicture& t) {
  std::string out = t.schema + "." + t.name + (t.edge_table ? " (edge)" : "") + "\n";
  for (const auto& f : t.fields)
    out += "  field " + f.name + " " + std::to_string(f.kind.code) + "/" +
           std::to_string(f.kind.dimension) + "\n";
  for (const auto& d : t.declared_types) out += "  declared " + d.field + " " + d.type + "\n";
  for (const auto& r : t.column_rules)
    out += "  rule " + r.field + (r.generator ? " " + r.generator->text() : "") +
           (r.not_null ? " NOT NULL" : "") + "\n";
  for (const auto& [column, table] : t.references) out += "  ref " + column + " -> " + table + "\n";
  for (const auto& k : t.key) out += "  key " + k + "\n";
  for (const auto& i : t.indexes)
    out += "  index " + i.name + " " + std::to_string(static_cast<int>(i.family)) + " " + i.field +
           (i.expression ? " expr " + std::to_string(static_cast<int>(i.expression->kind)) + " " +
                               i.expression->member
                         : "") +
           (i.unique ? " unique" : "") + "\n";
  return out;
}

// Reads the catalog back in three steps: the layout for fields, types and rules, the descriptor
// for an edge table's ends and key, and the index list. A name that does not resolve fails the
// test and gives an empty picture.
TablePicture picture(engine::Database& db, std::string_view qualified) {
  TablePicture out;
  auto [schema, name] = split_qualified_name(qualified);
  // The result has two layers, an error or an optional id that is empty for an unknown name; both
  // must be checked before the id is used.
  auto id = engine::resolve_collection(db, schema, name);
  EXPECT_TRUE(id && *id) << display_qualified_name(qualified);
  if (!id || !*id) return out;
  auto layout = engine::collection_layout(db, **id);
  EXPECT_TRUE(layout) << layout.error().display();
  out.schema = layout->schema;
  out.name = layout->name;
  out.fields = layout->fields;
  out.declared_types = layout->declared_types;
  out.column_rules = layout->column_rules;
  auto binding = engine::collection_descriptor(db, **id);
  EXPECT_TRUE(binding) << binding.error().display();
  // A row table has no descriptor, so edge_table stays false and both the key and the references
  // stay empty.
  if (*binding) {
    out.edge_table = true;
    out.key = (*binding)->key;
    for (const auto& reference : (*binding)->references) {
      auto target = engine::collection_layout(db, reference.collection);
      EXPECT_TRUE(target) << target.error().display();
      out.references.emplace_back(reference.column, target->schema + "." + target->name);
    }
  }
  auto indexes = engine::collection_indexes(db, **id);
  EXPECT_TRUE(indexes) << indexes.error().display();
  for (const auto& index : *indexes) {
    // An index whose drop has begun can still be listed; counting it would set the first side
    // apart from a second side that never had it.
    if (index.state == engine::IndexState::Dropping) continue;
    out.indexes.push_back(
        {index.name, index.family, index.field, index.expression, index.unique, index.kind});
  }
  return out;
}

// ---- Registering an index the way statement execution will.

engine::Kind field_kind(engine::Database& db, engine::CollectionId collection,
                        std::string_view field) {
  // The kind comes from the stored layout, so the field has to be in the catalog already. An
  // unknown name fails the test and gives a default Kind.
  auto layout = engine::collection_layout(db, collection);
  EXPECT_TRUE(layout) << layout.error().display();
  for (const auto& f : layout->fields)
    if (f.name == field) return f.kind;
  ADD_FAILURE() << "no field " << field;
  return Kind{};
}

// Both sides register through this function, the random tables directly and the SQL ones through
// RoundTrip, so a difference between two indexes comes from the arguments. Only an index without
// an expression reads family and unique: an expression index goes to its own engine call.
engine::Result<engine::IndexId> register_index(engine::Database& db,
                                               engine::CollectionId collection,
                                               const std::string& name, const std::string& field,
                                               IndexFamily family,
                                               const std::optional<IndexExpression>& expression,
                                               bool unique) {
  if (expression) return engine::create_expression_index(db, collection, name, field, *expression);
  engine::IndexRequest r;
  r.collection = collection;
  r.name = name;
  r.field = field;
  r.kind = field_kind(db, collection, field);
  r.unique = unique;
  r.family = family;
  r.per_index_tree = family == IndexFamily::Scalar || family == IndexFamily::SpatialPoint;
  if (family == IndexFamily::SpatialPoint) r.admission_bits = 0x8;
  if (family == IndexFamily::ExactVector) r.admission_bits = 0x4;
  if (family == IndexFamily::SpatialGeometry) r.admission_bits = 0x100;
  return engine::create_index(db, r);
}

// ---- The second road: SQL text compiled and its plans applied.

// The statements of a text, split at each `;` outside quotes.
std::vector<std::string> split_statements(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  // The quote character that is open, or 0 outside quotes. While one is open the other kind is
  // plain text, and so is a semicolon: 'a;"b' stays in one piece.
  char quote = 0;
  for (char c : text) {
    if (quote != 0) {
      if (c == quote) quote = 0;  // a doubled quote closes and reopens: the same state after
      current.push_back(c);
      continue;
    }
    if (c == '\'' || c == '"') quote = c;
    if (c == ';') {
      out.push_back(current);
      current.clear();
      continue;
    }
    current.push_back(c);
  }
  // What follows the last semicolon counts as a statement only if it holds more than spaces and
  // newlines.
  if (current.find_first_not_of(" \n") != std::string::npos) out.push_back(current);
  return out;
}

// Applies SQL to one database, a statement at a time: parse, compile against the current catalog,
// carry out the plan, commit. It keeps a reference, so the database must outlive it.
class RoundTrip {
 public:
  explicit RoundTrip(engine::Database& db) : db_(db) {}

  // Compiles `sql` and applies its plan; the text of any failure.
  std::optional<std::string> run(const std::string& sql) {
    auto parsed = parse(sql);
    if (!parsed) return sql + ": " + parsed.error().display();
    std::vector<std::string> notices;
    auto outcome = compile_statement(db_, std::move(*parsed), {}, notices);
    if (!outcome) return sql + ": " + outcome.error().display();
    const auto* write = std::get_if<CompiledStatement::Write>(&outcome->statement.value);
    // Only write plans can be applied here; a statement that compiles to anything else, such as a
    // SELECT, is a failure.
    if (write == nullptr) return sql + ": not a write plan";
    // A failure returns before the commit, so a plan that was carried out in part is not flushed
    // by this call.
    if (auto failed = apply(write->plan)) return sql + ": " + *failed;
    commit_catalog(db_);
    return std::nullopt;
  }

 private:
  // Tries the plan kinds the tests can produce and returns nothing on success. A kind that is not
  // handled ends in an error naming its variant, so it cannot pass unnoticed.
  std::optional<std::string> apply(const WritePlan& plan) {
    if (const auto* create = std::get_if<WritePlan::CreateTable>(&plan.value)) {
      auto [schema, name] = split_qualified_name(create->name);
      auto id = db_.create_collection(schema, name, create->fields, create->declared_types,
                                      create->column_rules);
      if (!id) return id.error().display();
      // The indexes of a CREATE TABLE come with its plan and need the collection's id, so they are
      // registered after the collection is made. The first failure ends the plan.
      for (const IndexPlan& index : create->indexes) {
        auto made =
            register_index(db_, *id, index.name, index.target.column(), index.target.family(),
                           index.target.expression(), index.target.unique());
        if (!made) return made.error().display();
      }
      return std::nullopt;
    }
    if (const auto* edge = std::get_if<WritePlan::CreateEdgeTable>(&plan.value)) {
      auto [schema, name] = split_qualified_name(edge->name);
      auto id = db_.create_collection(schema, name, edge->fields, edge->declared_types,
                                      edge->column_rules);
      if (!id) return id.error().display();
      std::vector<engine::EdgeTableBinding::Reference> references;
      for (const EdgeTableEnd& end : edge->ends) {
        // An end names its table as text; it is looked up in this database, so the referenced
        // table must have been created by an earlier statement.
        auto [end_schema, end_name] = split_qualified_name(end.table);
        auto target = engine::resolve_collection(db_, end_schema, end_name);
        if (!target || !*target) return "no table " + display_qualified_name(end.table);
        references.push_back({end.column, **target});
      }
      // The collection is first made like any other and only then declared an edge table, with the
      // column and target id of each end and the key in its written order.
      auto made = engine::validate_edge_table_definition(db_, *id, references, edge->primary_key);
      if (!made) return made.error().display();
      return std::nullopt;
    }
    if (const auto* index = std::get_if<WritePlan::CreateIndex>(&plan.value)) {
      // The indexes here are registered and never built: an equivalent one is still building,
      // and the statement would finish that build, registering nothing.
      if (index->resume) return std::nullopt;
      auto made = register_index(db_, index->collection, index->name, index->target.column(),
                                 index->target.family(), index->target.expression(),
                                 index->target.unique());
      if (!made) return made.error().display();
      return std::nullopt;
    }
    if (const auto* drop = std::get_if<WritePlan::DropIndex>(&plan.value)) {
      auto begun = engine::begin_drop_index(db_, drop->index);
      if (!begun) return begun.error().display();
      // Dropping takes two calls: one begins it, the other is repeated until it answers true.
      // Sixteen tries bound the loop, so a drop that never ends becomes an error and not a hang.
      for (int step = 0; step < 16; ++step) {
        auto finished = engine::finish_drop_index(db_, drop->index);
        if (!finished) return finished.error().display();
        if (*finished) return std::nullopt;
      }
      return std::string("the drop did not finish");
    }
    // An equivalent index already there: nothing is created, which the comparison would see.
    if (std::holds_alternative<WritePlan::Notice>(plan.value)) return std::nullopt;
    if (const auto* schema = std::get_if<WritePlan::CreateSchema>(&plan.value)) {
      auto made = engine::write_schema_record(db_, schema->name);
      if (!made) return made.error().display();
      return std::nullopt;
    }
    return std::string("an unexpected plan, variant ") + std::to_string(plan.tag());
  }

  engine::Database& db_;
};

// The SHOW CREATE TABLE text of `qualified`, asked for in SQL.
std::string show_create_table(engine::Database& db, std::string_view qualified) {
  // The name is in internal form and has to be quoted for SQL: a table named select or a"b would
  // not parse as written.
  const std::string sql = "SHOW CREATE TABLE " + sql_table_name(qualified);
  auto parsed = parse(sql);
  EXPECT_TRUE(parsed) << sql << ": " << parsed.error().display();
  if (!parsed) return {};
  std::vector<std::string> notices;
  auto outcome = compile_statement(db, std::move(*parsed), {}, notices);
  EXPECT_TRUE(outcome) << sql << ": " << outcome.error().display();
  if (!outcome) return {};
  // The text describes the catalog at compile time, so the compiled statement must not be kept for
  // later runs.
  EXPECT_FALSE(outcome->statement.reusable);
  const auto* catalog = std::get_if<CompiledStatement::Catalog>(&outcome->statement.value);
  EXPECT_NE(catalog, nullptr) << sql;
  // The text is the first cell of the only row. Any other shape gives an empty text, from which no
  // statement follows, so the table is then missing on the second side.
  if (catalog == nullptr || catalog->listing.rows.size() != 1) return {};
  return catalog->listing.rows[0].at(0).as_text();
}

// ---- The first side: random tables made through the engine.

class Draw {
 public:
  // The seed fixes the whole sequence, so a failing seed can be run again on the same standard
  // library. A draw added in the middle shifts the later ones and changes which tables a seed
  // stands for.
  explicit Draw(uint32_t seed) : random_(seed) {}
  // Gives 0 to n - 1. n must not be 0, since n - 1 would wrap round to the largest size_t.
  size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
  // chance(30) is true for the draws 0 to 29 out of 0 to 99, thus 30 times in a hundred.
  bool chance(int percent) { return below(100) < static_cast<size_t>(percent); }
  template <class T>
  const T& pick(const std::vector<T>& from) {
    return from[below(from.size())];
  }

 private:
  std::mt19937 random_;
};

// DATE and TIMESTAMPTZ are stored as Int like a plain integer column; the declared spelling is
// what tells the three apart after the round trip.
struct ColumnKind {
  Kind kind;
  std::optional<std::string> declared;  // the two spellings a CREATE TABLE records
};

class ShowCreateTableRoundTrip : public ::testing::Test {
 protected:
  // Each name gets its own directory below dir_, so databases opened under different names share
  // nothing.
  engine::Database open(const std::string& name) {
    return engine::testing::open_ok(dir_.sub(name));
  }

  void make_schema(engine::Database& db, const std::string& schema) {
    // public is used without writing a record for it.
    if (schema == "public") return;
    auto made = engine::write_schema_record(db, schema);
    ASSERT_TRUE(made) << made.error().display();
  }

  // A random row table with random indexes in `schema`, some dropped again; its qualified name.
  std::string random_row_table(engine::Database& db, Draw& draw, const std::string& schema) {
    static const std::vector<std::string> kTableNames = {"t", "Order", "a\"b", "select", "docs"};
    static const std::vector<std::string> kColumnNames = {
        "a", "b", "Order", "a\"b", "select", "c d", "x1", "doc", "v", "p", "at"};
    static const std::vector<ColumnKind> kKinds = {
        {Kind{Kind::Text}, std::nullopt},  {Kind{Kind::Int}, std::nullopt},
        {Kind{Kind::Int}, "DATE"},         {Kind{Kind::Int}, "TIMESTAMPTZ"},
        {Kind{Kind::Real}, std::nullopt},  {Kind{Kind::Bool}, std::nullopt},
        {Kind{Kind::Json}, std::nullopt},  {Kind{Kind::Geo}, std::nullopt},
        {Kind{Kind::Point}, std::nullopt}, {Kind::vector(3), std::nullopt},
    };
    static const std::vector<std::string> kUuidNames = {"plain", "it's", "a''b", ""};
    const std::string name = draw.pick(kTableNames);
    std::vector<engine::LayoutField> fields;
    std::vector<engine::DeclaredType> declared;
    std::vector<engine::ColumnRule> rules;
    // A copy, because a chosen name is erased from it: no table gets the same column twice. Eleven
    // names are enough for the one to six columns drawn next.
    std::vector<std::string> names = kColumnNames;
    const size_t count = 1 + draw.below(6);
    for (size_t column = 0; column < count; ++column) {
      const size_t at = draw.below(names.size());
      const std::string column_name = names[at];
      names.erase(names.begin() + static_cast<std::ptrdiff_t>(at));
      const ColumnKind& kind = draw.pick(kKinds);
      fields.push_back({column_name, kind.kind});
      if (kind.declared) declared.push_back({column_name, *kind.declared});
      engine::ColumnRule rule{column_name, std::nullopt, draw.chance(30)};
      // Four in ten columns try for a default, but just text and integer kinds have a generator
      // here; for the others the draw changes nothing.
      if (draw.chance(40)) {
        using G = engine::DefaultGenerator;
        if (kind.kind.code == Kind::Text) {
          switch (draw.below(3)) {
            case 0:
              rule.generator = G{G::Kind::Uuid4, {}, ""};
              break;
            case 1:
              rule.generator = G{G::Kind::Ulid, {}, ""};
              break;
            default:
              // A uuid5 default has a namespace and a name. Names with quotes, such as it's, show
              // whether printing and parsing double and undouble them alike.
              rule.generator = G{G::Kind::Uuid5, kUrlNamespace, draw.pick(kUuidNames)};
          }
        } else if (kind.kind.code == Kind::Int) {
          rule.generator = G{G::Kind::Now, {}, ""};
        }
      }
      // A column with neither a default nor NOT NULL gets no rule at all, so the list holds no
      // empty rule that the SQL side would have to match.
      if (rule.generator || rule.not_null) rules.push_back(std::move(rule));
    }
    auto id = db.create_collection(schema, name, fields, declared, rules);
    EXPECT_TRUE(id) << id.error().display();
    if (!id) return name;
    commit_catalog(db);

    // Indexes: at most one per field, family and expression, so none is the equivalent of
    // another (an equivalent CREATE INDEX is answered with a notice, not a second index).
    std::vector<engine::IndexId> made;
    // Numbers the indexes that are made, so no two share a name even when the prefix is the same.
    int serial = 0;
    for (const engine::LayoutField& field : fields) {
      std::vector<std::pair<IndexFamily, std::optional<IndexExpression>>> options;
      switch (field.kind.code) {
        case Kind::Text:
          options = {{IndexFamily::Scalar, std::nullopt},
                     {IndexFamily::Scalar, IndexExpression{IndexExpression::Kind::Lower, ""}},
                     {IndexFamily::Text, std::nullopt}};
          break;
        case Kind::Int:
        case Kind::Real:
        case Kind::Bool:
          options = {{IndexFamily::Scalar, std::nullopt}};
          break;
        case Kind::Json:
          // The two members make two different indexes on one field, and the second has a quote to
          // be doubled in SQL.
          options = {
              {IndexFamily::Scalar, IndexExpression{IndexExpression::Kind::JsonMember, "author"}},
              {IndexFamily::Scalar, IndexExpression{IndexExpression::Kind::JsonMember, "it's"}}};
          break;
        case Kind::Geo:
          options = {{IndexFamily::SpatialGeometry, std::nullopt}};
          break;
        case Kind::Point:
          options = {{IndexFamily::SpatialPoint, std::nullopt}};
          break;
        default:
          options = {{IndexFamily::ExactVector, std::nullopt},
                     {IndexFamily::QuantizedVector, std::nullopt},
                     {IndexFamily::VamanaGraph, std::nullopt}};
      }
      for (const auto& [family, expression] : options) {
        if (!draw.chance(50)) continue;
        // Unique goes with a plain scalar index alone; register_index does not pass the flag on
        // for an expression.
        const bool unique = family == IndexFamily::Scalar && !expression && draw.chance(30);
        // One name in five starts with Idx and a quote, so it has to be quoted; the second index
        // of a table may be i_2 or Idx"2.
        const std::string index_name =
            (draw.chance(20) ? "Idx\"" : "i_") + std::to_string(++serial);
        auto index = register_index(db, *id, index_name, field.name, family, expression, unique);
        EXPECT_TRUE(index) << index_name << ": " << index.error().display();
        if (index) made.push_back(*index);
      }
    }
    commit_catalog(db);
    // Dropped after the commit, so the index has been in the catalog before; the text must then
    // leave it out.
    if (!made.empty() && draw.chance(30)) drop_index(db, made[draw.below(made.size())]);
    return qualify_name(schema, name);
  }

  void drop_index(engine::Database& db, engine::IndexId index) {
    auto begun = engine::begin_drop_index(db, index);
    ASSERT_TRUE(begun) << begun.error().display();
    for (int step = 0; step < 16; ++step) {
      auto finished = engine::finish_drop_index(db, index);
      ASSERT_TRUE(finished) << finished.error().display();
      if (*finished) break;
    }
    commit_catalog(db);
  }

  // An edge table between `person` rows; its qualified name.
  std::string random_edge_table(engine::Database& db, Draw& draw, const std::string& schema,
                                engine::CollectionId person) {
    static const std::vector<std::string> kNames = {"follows", "Order Edges", "knows \"well\""};
    const std::string name = draw.pick(kNames);
    std::vector<engine::LayoutField> fields = {{"src", Kind{Kind::Text}},
                                               {"dst", Kind{Kind::Text}}};
    std::vector<engine::DeclaredType> declared;
    std::vector<engine::ColumnRule> rules;
    if (draw.chance(70)) fields.push_back({"since", Kind{Kind::Int}});
    // Three fields at this point mean that since was added, as select comes after. The declared
    // spelling must not be recorded for a column that does not exist.
    if (fields.size() == 3 && draw.chance(50)) declared.push_back({"since", "TIMESTAMPTZ"});
    if (draw.chance(50)) fields.push_back({"select", Kind{Kind::Real}});
    if (draw.chance(30)) rules.push_back({"dst", std::nullopt, true});
    auto id = db.create_collection(schema, name, fields, declared, rules);
    EXPECT_TRUE(id) << id.error().display();
    if (!id) return name;
    commit_catalog(db);
    // No key, one column, and both columns in either order: the key is compared as a list, so
    // (dst, src) must not come back as (src, dst).
    static const std::vector<std::vector<std::string>> kKeys = {
        {}, {"src"}, {"src", "dst"}, {"dst", "src"}};
    const std::vector<std::string> key = draw.pick(kKeys);
    const std::vector<engine::EdgeTableBinding::Reference> references = {{"src", person},
                                                                         {"dst", person}};
    auto made = engine::validate_edge_table_definition(db, *id, references, key);
    EXPECT_TRUE(made) << made.error().display();
    commit_catalog(db);
    return qualify_name(schema, name);
  }

  kernel::testing::TempDir dir_;
};

TEST_F(ShowCreateTableRoundTrip, RandomTablesComeBackTheSame) {
  // public stands twice, so half the draws use it.
  static const std::vector<std::string> kSchemas = {"public", "public", "app", "My \"Schema\""};
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Draw draw(seed);
    engine::Database first = open("first" + std::to_string(seed));
    engine::Database second = open("second" + std::to_string(seed));
    const std::string schema = draw.pick(kSchemas);
    // The schema is made on both sides beforehand, because the texts replayed below are those of
    // tables.
    make_schema(first, schema);
    make_schema(second, schema);
    commit_catalog(first);
    commit_catalog(second);

    std::vector<std::string> tables;
    auto person = first.create_collection("public", "person", {{"name", Kind{Kind::Text}}}, {}, {});
    ASSERT_TRUE(person) << person.error().display();
    commit_catalog(first);
    // person goes first: the edge table refers to it, and the second side looks that name up when
    // the edge table is created there.
    tables.push_back("person");
    tables.push_back(random_row_table(first, draw, schema));
    if (draw.chance(50)) {
      tables.push_back(random_edge_table(first, draw, schema, *person));
    }

    RoundTrip road(second);
    for (const std::string& table : tables) {
      const std::string text = show_create_table(first, table);
      SCOPED_TRACE(text);
      for (const std::string& statement : split_statements(text)) {
        std::optional<std::string> failed = road.run(statement);
        ASSERT_FALSE(failed) << *failed;
      }
      const TablePicture made = picture(first, table);
      const TablePicture again = picture(second, table);
      EXPECT_EQ(made, again) << "first:\n" << describe(made) << "second:\n" << describe(again);
    }
  }
}

// The first side written in SQL as well: CREATE TABLE with the key sugar, every column type, NOT
// NULL, each DEFAULT, UNIQUE and WITH clauses (so automatic indexes, sugar indexes and unique
// ones), an index dropped again, CREATE INDEX of every family, and edge tables.
class SqlTable {
 public:
  // Draws from the caller's sequence by reference, so the tables written here and the draws after
  // them hang on one seed.
  explicit SqlTable(Draw& draw) : draw_(draw) {}

  // A CREATE TABLE of `table` (internal qualified form) and the CREATE INDEX statements that
  // follow it.
  std::vector<std::string> statements(const std::string& table) {
    // The SQL spelling and a letter for the group it belongs to; the letter decides which
    // defaults, WITH clauses and indexes may be drawn for the column.
    struct Type {
      std::string sql;
      char kind;  // t text, n int, d date/time, r real, b bool, j json, p point, g geo, v vector
    };
    static const std::vector<Type> kTypes = {
        {"TEXT", 't'},
        {"VARCHAR", 't'},
        {"BIGINT", 'n'},
        {"INT", 'n'},
        {"DATE", 'd'},
        {"TIMESTAMPTZ", 'd'},
        {"DOUBLE PRECISION", 'r'},
        {"REAL", 'r'},
        {"BOOLEAN", 'b'},
        {"JSONB", 'j'},
        {"GEOMETRY(Point, 4326)", 'p'},
        {"GEOMETRY(Polygon, 4326)", 'g'},
        {"VECTOR(3)", 'v'},
    };
    static const std::vector<std::string> kNames = {"a",  "b",   "Order", "a\"b", "select", "c d",
                                                    "x1", "doc", "v",     "p",    "at"};
    static const std::vector<std::string> kUuidNames = {"'plain'", "'it''s'", "'a''''b'"};
    // uuid5 is not yet a call here; the namespace and name are added once it is drawn.
    static const std::vector<std::string> kTextDefaults = {"uuid4()", "ulid()", "uuid5"};
    std::vector<std::string> names = kNames;
    std::vector<std::string> lines;
    if (draw_.chance(50)) lines.push_back("_key TEXT PRIMARY KEY");
    std::vector<std::pair<std::string, char>> columns;
    const size_t count = 1 + draw_.below(6);
    for (size_t column = 0; column < count; ++column) {
      const size_t at = draw_.below(names.size());
      const std::string name = names[at];
      names.erase(names.begin() + static_cast<std::ptrdiff_t>(at));
      const Type& type = draw_.pick(kTypes);
      std::string line = sql_identifier(name) + " " + type.sql;
      if (draw_.chance(40)) {
        if (type.kind == 't') {
          std::string generator = draw_.pick(kTextDefaults);
          if (generator == "uuid5")
            generator =
                "uuid5('6ba7b811-9dad-11d1-80b4-00c04fd430c8', " + draw_.pick(kUuidNames) + ")";
          line += " DEFAULT " + generator;
        } else if (type.kind == 'n' || type.kind == 'd') {
          line += " DEFAULT now()";
        }
      }
      if (draw_.chance(30)) line += " NOT NULL";
      // UNIQUE is tried for these kinds alone; JSON, point, polygon and vector columns do not draw
      // for it.
      const bool scalar = type.kind == 't' || type.kind == 'n' || type.kind == 'd' ||
                          type.kind == 'r' || type.kind == 'b';
      if (scalar && draw_.chance(15)) line += " UNIQUE";
      lines.push_back(std::move(line));
      columns.emplace_back(name, type.kind);
    }
    std::string with;
    const auto& [first, first_kind] = columns[draw_.below(columns.size())];
    const std::string first_sql = sql_identifier(first);
    // Two of the five outcomes, 3 and 4, add no clause. Outcomes 1 and 2 add one only if the
    // picked column's kind takes it: a vector column under 1 gets none, under 2 it gets quantized.
    switch (draw_.below(5)) {
      case 0:
        with = " WITH (index: none)";
        break;
      case 1:
        if (first_kind != 'j' && first_kind != 'v') with = " WITH (index: [" + first_sql + "])";
        break;
      case 2:
        if (first_kind == 't') with = " WITH (fulltext: [" + first_sql + "])";
        if (first_kind == 'v') with = " WITH (quantized: [" + first_sql + "])";
        if (first_kind == 'p') with = " WITH (spatial: [" + first_sql + "])";
        if (first_kind == 'n') with = " WITH (hash: [" + first_sql + "])";
        break;
      default:
        break;
    }
    std::string create = "CREATE TABLE " + sql_table_name(table) + " (";
    for (size_t line = 0; line < lines.size(); ++line)
      create += (line > 0 ? ", " : "") + lines[line];
    std::vector<std::string> out = {create + ")" + with};

    // Added indexes, at most one per column, so none is the equivalent of another.
    int serial = 0;
    // Half the indexes are left unnamed, so the name is chosen without the text's help and must
    // still be the same on the second side. A given name such as Ix"1 is written "Ix""1".
    auto index = [&](const std::string& rest) {
      const std::string name =
          draw_.chance(50) ? "" : sql_identifier("Ix\"" + std::to_string(++serial)) + " ";
      out.push_back("CREATE INDEX " + name + "ON " + sql_table_name(table) + " USING " + rest);
    };
    static const std::vector<std::string> kVectorFamilies = {"exact", "hnsw", "vamana"};
    for (const auto& [name, kind] : columns) {
      if (!draw_.chance(50)) continue;
      const std::string column = sql_identifier(name);
      switch (kind) {
        case 't':
          if (draw_.chance(50))
            index("btree (lower(" + column + "))");
          else
            index("gin (to_tsvector('simple', " + column + "))");
          break;
        case 'j':
          index("btree ((" + column + "->>" + (draw_.chance(50) ? "'author'" : "'it''s'") + "))");
          break;
        case 'g':
          index("gist (" + column + ")");
          break;
        case 'v': {
          const std::string family = draw_.pick(kVectorFamilies);
          // exact is written without an operator class, hnsw and vamana with one.
          index(family + " (" + column + (family == "exact" ? ")" : " vector_cosine_ops)"));
          break;
        }
        // Numbers, dates, reals, booleans and points get no added index; theirs, if any, come from
        // the CREATE TABLE itself.
        default:
          break;
      }
    }
    return out;
  }

 private:
  Draw& draw_;
};

// Here both sides take the SQL road: first_road applies the written statements and second_road the
// text shown for the result. An index that the CREATE TABLE makes by itself must therefore be in
// the text, or be made again by it.
TEST_F(ShowCreateTableRoundTrip, TablesWrittenInSqlComeBackTheSame) {
  static const std::vector<std::string> kSchemas = {"public", "public", "app", "My \"Schema\""};
  static const std::vector<std::string> kTableNames = {"t", "Order", "a\"b", "select", "docs"};
  static const std::vector<std::string> kEdgeKeys = {"", ", PRIMARY KEY (src)",
                                                     ", PRIMARY KEY (dst, src)"};
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Draw draw(seed + 1000);
    engine::Database first = open("sql-first" + std::to_string(seed));
    engine::Database second = open("sql-second" + std::to_string(seed));
    RoundTrip first_road(first);
    RoundTrip second_road(second);
    const std::string schema = draw.pick(kSchemas);
    std::vector<std::string> statements;
    if (schema != "public") {
      const std::string create_schema = "CREATE SCHEMA " + sql_identifier(schema);
      statements.push_back(create_schema);
      std::optional<std::string> failed = second_road.run(create_schema);
      ASSERT_FALSE(failed) << *failed;
    }
    statements.push_back("CREATE TABLE person (_key TEXT PRIMARY KEY, name TEXT)");
    std::vector<std::string> tables = {"person"};
    const std::string table = qualify_name(schema, draw.pick(kTableNames));
    tables.push_back(table);
    for (std::string& statement : SqlTable(draw).statements(table))
      statements.push_back(std::move(statement));
    if (draw.chance(50)) {
      const std::string edge = qualify_name(schema, "knows \"well\"");
      tables.push_back(edge);
      statements.push_back("CREATE TABLE " + sql_table_name(edge) +
                           " (src TEXT REFERENCES person, dst TEXT REFERENCES person NOT NULL, "
                           "since TIMESTAMPTZ" +
                           draw.pick(kEdgeKeys) + ")");
    }
    for (const std::string& statement : statements) {
      std::optional<std::string> failed = first_road.run(statement);
      ASSERT_FALSE(failed) << *failed;
    }
    // One of the table's indexes dropped again, an automatic one as likely as any.
    auto [table_schema, table_name] = split_qualified_name(table);
    auto id = engine::resolve_collection(first, table_schema, table_name);
    ASSERT_TRUE(id && *id);
    auto indexes = engine::collection_indexes(first, **id);
    ASSERT_TRUE(indexes) << indexes.error().display();
    // The chance is drawn only if there is an index, since below(0) is not allowed.
    if (!indexes->empty() && draw.chance(50)) {
      const std::string drop =
          "DROP INDEX " + sql_identifier((*indexes)[draw.below(indexes->size())].name);
      std::optional<std::string> failed = first_road.run(drop);
      ASSERT_FALSE(failed) << *failed;
    }

    // Replayed in the order of creation, so person exists before the edge table that refers to it.
    for (const std::string& shown : tables) {
      const std::string text = show_create_table(first, shown);
      SCOPED_TRACE(text);
      for (const std::string& statement : split_statements(text)) {
        std::optional<std::string> failed = second_road.run(statement);
        ASSERT_FALSE(failed) << *failed;
      }
      const TablePicture made = picture(first, shown);
      const TablePicture again = picture(second, shown);
      EXPECT_EQ(made, again) << "first:\n" << describe(made) << "second:\n" << describe(again);
    }
  }
}

}  // namespace show_create_table_round_trip_test
}  // namespace zorvial::lang
