/*
 * Gives each planner test a fresh catalog and the helpers to query it. SetUp runs the SQL first,
 * then resolves the collection ids, then uses those ids to register four more indexes directly
 * with the engine, which leaves them building. The lookup helpers turn a missing object into a
 * test failure plus a default value, so the test carries on. parse_body and parse_select hand
 * errors back to the caller, while body reports them as failures; parts and statements return
 * views into the select they are given.
 */
#include "lang/tests/gql/plan/plan_fixture.h"

#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/index/text/text_maintenance.h"
#include "lang/src/catalog/relation_names.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"

namespace zorvial::lang::testing {

void PlanFixture::SetUp() {
  ok("CREATE TABLE person (name TEXT, age BIGINT, zip BIGINT, score DOUBLE PRECISION, bio TEXT, "
     "loc GEOMETRY, born TIMESTAMP) WITH (index: none)");
  ok("CREATE TABLE city (name TEXT, zip BIGINT, pop BIGINT, loc GEOMETRY(Point)) "
     "WITH (index: none)");
  ok("CREATE TABLE doc (title TEXT, emb VECTOR(4), qemb VECTOR(4), vemb VECTOR(4), "
     "wemb VECTOR(4)) WITH (index: none)");
  ok("CREATE TABLE lives_in (who TEXT REFERENCES person, place TEXT REFERENCES city, "
     "PRIMARY KEY (who, place)) WITH (index: none)");
  ok("CREATE TABLE knows (a TEXT REFERENCES person, b TEXT REFERENCES person, "
     "PRIMARY KEY (a, b)) WITH (index: none)");
  // Must follow the four tables it names; doc is not among them, so it lies outside the graph.
  ok("CREATE PROPERTY GRAPH g VERTEX TABLES (person, city) EDGE TABLES (lives_in SOURCE KEY "
     "(who) REFERENCES person DESTINATION KEY (place) REFERENCES city, knows SOURCE KEY (a) "
     "REFERENCES person DESTINATION KEY (b) REFERENCES person)");
  ok("CREATE INDEX person_age ON person (age)");
  ok("CREATE INDEX person_zip ON person (zip)");
  // Indexes the expression rather than the column, so person.name itself still has no index to
  // seed from.
  ok("CREATE INDEX person_lower_name ON person (lower(name))");
  ok("CREATE INDEX person_bio ON person USING gin (to_tsvector('simple', bio))");
  ok("CREATE INDEX person_loc ON person USING gist (loc)");
  ok("CREATE INDEX doc_emb ON doc USING exact (emb)");
  ok("CREATE INDEX doc_qemb ON doc USING quantized (qemb vector_cosine_ops)");
  ok("CREATE INDEX doc_vemb ON doc USING vamana (vemb vector_cosine_ops)");
  // The ids exist only once the CREATE TABLE statements have run, and the building_index calls
  // below need them.
  person_ = collection("person");
  city_ = collection("city");
  doc_ = collection("doc");
  lives_in_ = collection("lives_in");
  knows_ = collection("knows");
  building_index(person_, "person_score", "score", engine::IndexFamily::Scalar);
  building_index(city_, "city_name", "name", engine::IndexFamily::Text);
  building_index(city_, "city_loc", "loc", engine::IndexFamily::SpatialPoint);
  building_index(doc_, "doc_wemb", "wemb", engine::IndexFamily::ExactVector);
}

// Registers the index through the engine and stops there: no step fills it or marks it ready,
// which is what leaves it building.
engine::IndexId PlanFixture::building_index(engine::CollectionId collection,
                                            const std::string& name, const std::string& field,
                                            engine::IndexFamily family) {
  using engine::IndexFamily;
  engine::IndexRequest r;
  r.collection = collection;
  r.name = name;
  r.field = field;
  r.family = family;
  // The request carries the column's kind as well as its name, so the kind is looked up in the
  // collection's layout.
  auto layout = engine::collection_layout(db(), collection);
  EXPECT_TRUE(layout) << layout.error().display();
  if (layout)
    for (const engine::LayoutField& f : layout->fields)
      if (f.name == field) r.kind = f.kind;
  // The admission bits and tree choice each family registers with.
  switch (family) {
    case IndexFamily::Scalar:
      r.per_index_tree = true;
      break;
    case IndexFamily::Text:
      r.admission_bits = 0x10;
      break;
    case IndexFamily::SpatialPoint:
      r.admission_bits = 0x8;
      r.per_index_tree = true;
      break;
    case IndexFamily::SpatialGeometry:
      r.admission_bits = 0x100;
      break;
    case IndexFamily::ExactVector:
      r.admission_bits = 0x4;
      break;
    case IndexFamily::QuantizedVector:
      r.admission_bits = 0x20;
      break;
    case IndexFamily::VamanaGraph:
      r.admission_bits = 0x8000;
      break;
  }
  auto id = engine::create_index(db(), r);
  EXPECT_TRUE(id) << name << ": " << id.error().display();
  if (!id) return engine::IndexId{};
  // A text index also gets an empty corpus, written under the id that create_index has just
  // returned.
  if (family == IndexFamily::Text) {
    auto corpus = engine::write_empty_text_corpus(db(), *id);
    EXPECT_TRUE(corpus) << corpus.error().display();
  }
  auto done = engine::flush_allocators(db());
  EXPECT_TRUE(done) << done.error().display();
  return *id;
}

engine::CollectionId PlanFixture::collection(const std::string& name) {
  auto id = require_collection(db(), name);
  // EXPECT does not end the test, so the return below must not dereference a failed lookup. The
  // streamed error() is evaluated only when the check fails.
  EXPECT_TRUE(id) << name << ": " << id.error().display();
  return id ? *id : engine::CollectionId{};
}

engine::IndexDescriptor PlanFixture::index(engine::CollectionId collection,
                                           const std::string& name) {
  auto all = engine::collection_indexes(db(), collection);
  EXPECT_TRUE(all) << all.error().display();
  if (all)
    for (const engine::IndexDescriptor& d : *all)
      if (d.name == name) return d;
  // Reached when the name is absent and also when the listing itself failed, in which case the
  // test shows two failures.
  ADD_FAILURE() << "no index " << name;
  return engine::IndexDescriptor{};
}

QlResult<GraphTableSelect> PlanFixture::parse_body(std::string_view body, std::string_view graph) {
  return parse_select("SELECT * FROM GRAPH_TABLE (" + std::string(graph) + " " + std::string(body) +
                      ")");
}

QlResult<GraphTableSelect> PlanFixture::parse_select(std::string_view sql) {
  auto statement = parse(sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  // The tag is tested first because std::get on another alternative throws; the tag's number
  // doubles as the variant index.
  if (statement->tag() != Statement::Tag::GraphSelect)
    return std::unexpected(QlError::unsupported("not a SELECT over GRAPH_TABLE"));
  // Copies the select out, since the parsed statement that holds it dies on return.
  return *std::get<static_cast<size_t>(Statement::Tag::GraphSelect)>(statement->value);
}

GraphTableSelect PlanFixture::body(std::string_view text, std::string_view graph) {
  auto select = parse_body(text, graph);
  EXPECT_TRUE(select) << text << ": " << select.error().display();
  return select ? std::move(*select) : GraphTableSelect{};
}

// The pointers lead into select, so it must outlive the returned vector.
std::vector<const GqlPart*> PlanFixture::parts(const GraphTableSelect& select) {
  std::vector<const GqlPart*> out;
  for (const GqlUnion& u : select.body.unions) {
    if (const auto* single = std::get_if<GqlUnion::Single>(&u.value)) {
      out.push_back(&single->part);
    } else {
      for (const GqlPart& part : std::get<GqlUnion::Union>(u.value).parts) out.push_back(&part);
    }
  }
  return out;
}

const std::vector<GqlStatement>& PlanFixture::statements(const GraphTableSelect& select) {
  // Static, so that the returned reference stays valid when the select has no parts.
  static const std::vector<GqlStatement> kNone;
  const std::vector<const GqlPart*> all = parts(select);
  return all.empty() ? kNone : all.front()->statements;
}

}  // namespace zorvial::lang::testing
