/*
 * Checks the type descriptor GqlType through tables of expected results: its SQL name, its debug
 * text, its equality and copying, and the type that stands for a bare value kind. The payloads
 * matter most here: a vector's optional dimension, the label lists of nodes and edges, and the
 * element type of a list. The SQL name drops most of that payload, while equality and the debug
 * text keep it. The tests share no state and can run in any order.
 */
#include "core/engine/src/query/gql/value/gql_type.h"

#include <gtest/gtest.h>

#include <string>

#include "core/engine/src/query/gql/value/gql_value.h"

namespace zorvial::engine::gql_type_test {

using K = GqlType::Kind;

// Unknown, nodes, edges and paths are all named TEXT when they stand alone. Inside a list only
// Unknown and Text give TEXT[]; nodes, edges and paths become JSONB[], as do vectors, geometries,
// bytes and nested lists. A list of Int lists is therefore JSONB[], not a two-dimensional BIGINT
// array.
TEST(GqlTypeTest, SqlNames) {
  struct Case {
    GqlType type;
    std::string name;
  };
  const Case cases[] = {
      {GqlType(K::Unknown), "TEXT"},
      {GqlType(K::Bool), "BOOLEAN"},
      {GqlType(K::Int), "BIGINT"},
      {GqlType(K::Float), "DOUBLE PRECISION"},
      {GqlType(K::Text), "TEXT"},
      {GqlType(K::Json), "JSONB"},
      {GqlType::vector(3), "VECTOR"},
      {GqlType::vector(std::nullopt), "VECTOR"},
      {GqlType(K::Geo), "GEOMETRY"},
      {GqlType(K::Bytes), "BYTEA"},
      {GqlType(K::Timestamp), "TIMESTAMPTZ"},
      {GqlType(K::Date), "DATE"},
      {GqlType::node({CollectionId{1}}), "TEXT"},
      {GqlType::edge({}), "TEXT"},
      {GqlType(K::Path), "TEXT"},
      {GqlType::list(GqlType(K::Unknown)), "TEXT[]"},
      {GqlType::list(GqlType(K::Text)), "TEXT[]"},
      {GqlType::list(GqlType(K::Bool)), "BOOLEAN[]"},
      {GqlType::list(GqlType(K::Int)), "BIGINT[]"},
      {GqlType::list(GqlType(K::Float)), "DOUBLE PRECISION[]"},
      {GqlType::list(GqlType(K::Timestamp)), "TIMESTAMPTZ[]"},
      {GqlType::list(GqlType(K::Date)), "DATE[]"},
      {GqlType::list(GqlType(K::Json)), "JSONB[]"},
      {GqlType::list(GqlType::vector(3)), "JSONB[]"},
      {GqlType::list(GqlType(K::Geo)), "JSONB[]"},
      {GqlType::list(GqlType(K::Bytes)), "JSONB[]"},
      {GqlType::list(GqlType::node({})), "JSONB[]"},
      {GqlType::list(GqlType::edge({})), "JSONB[]"},
      {GqlType::list(GqlType(K::Path)), "JSONB[]"},
      {GqlType::list(GqlType::list(GqlType(K::Int))), "JSONB[]"},
  };
  // Several types share one SQL name, so the failure message prints the debug form to tell the
  // rows apart.
  for (const Case& c : cases) {
    EXPECT_EQ(c.type.sql_name(), c.name) << kernel::debug_string(c.type);
  }
}

// A default-built type reads as Unknown. An absent dimension prints as None and an empty label
// list as [], so both can be told from a filled payload.
TEST(GqlTypeTest, DebugForms) {
  struct Case {
    GqlType type;
    std::string form;
  };
  const Case cases[] = {
      {GqlType(), "Unknown"},
      {GqlType(K::Timestamp), "Timestamp"},
      {GqlType(K::Path), "Path"},
      {GqlType::vector(3), "Vector(Some(3))"},
      {GqlType::vector(std::nullopt), "Vector(None)"},
      {GqlType::node({CollectionId{1}}), "Node([CollectionId(1)])"},
      {GqlType::node({}), "Node([])"},
      {GqlType::edge({EdgeTypeId{2}, EdgeTypeId{5}}), "Edge([EdgeTypeId(2), EdgeTypeId(5)])"},
      {GqlType::list(GqlType(K::Int)), "List(Int)"},
      {GqlType::list(GqlType::list(GqlType::vector(4))), "List(List(Vector(Some(4))))"},
  };
  for (const Case& c : cases) EXPECT_EQ(kernel::debug_string(c.type), c.form);
}

TEST(GqlTypeTest, EqualityIsStructuralAndCopiesAreDeep) {
  const GqlType nested = GqlType::list(GqlType::list(GqlType::node({CollectionId{4}})));
  GqlType copy = nested;
  EXPECT_EQ(copy, nested);
  // Different addresses show that the copy owns its element type rather than pointing at the one
  // in nested.
  EXPECT_NE(&copy.element(), &nested.element());
  EXPECT_EQ(copy.element().element().labels(), std::vector<CollectionId>{CollectionId{4}});
  // Overwriting the copy replaces its whole payload; the checks below make sure that nested did
  // not change with it.
  copy = GqlType::list(GqlType(K::Int));
  EXPECT_NE(copy, nested);
  EXPECT_EQ(nested.element().element().labels().size(), 1u);  // the original kept its payload

  // A present dimension never equals an absent one; label lists compare element by element.
  EXPECT_NE(GqlType::vector(3), GqlType::vector(std::nullopt));
  EXPECT_NE(GqlType::vector(3), GqlType::vector(4));
  EXPECT_EQ(GqlType::vector(3), GqlType::vector(3));
  EXPECT_NE(GqlType::node({CollectionId{1}}), GqlType::node({}));
  // The same two labels in another order make a different type, so label lists are compared as
  // sequences, not as sets.
  EXPECT_NE(GqlType::node({CollectionId{1}, CollectionId{2}}),
            GqlType::node({CollectionId{2}, CollectionId{1}}));
  EXPECT_NE(GqlType::edge({EdgeTypeId{1}}), GqlType::edge({EdgeTypeId{2}}));
  EXPECT_NE(GqlType(K::Text), GqlType(K::Unknown));
  EXPECT_NE(GqlType::list(GqlType(K::Int)), GqlType::list(GqlType(K::Float)));
}

// A kind alone carries no payload, so the type is the least specific one: a vector without a
// dimension, a node or edge without labels, a list of Unknown. Null maps to Unknown.
TEST(GqlTypeTest, TypeOfKind) {
  using V = GqlValue::Kind;
  struct Case {
    V kind;
    GqlType type;
  };
  const Case cases[] = {
      {V::Null, GqlType(K::Unknown)},
      {V::Bool, GqlType(K::Bool)},
      {V::Int, GqlType(K::Int)},
      {V::Float, GqlType(K::Float)},
      {V::Text, GqlType(K::Text)},
      {V::Json, GqlType(K::Json)},
      {V::Vector, GqlType::vector(std::nullopt)},
      {V::Geo, GqlType(K::Geo)},
      {V::Bytes, GqlType(K::Bytes)},
      {V::Node, GqlType::node({})},
      {V::Edge, GqlType::edge({})},
      {V::Path, GqlType(K::Path)},
      {V::List, GqlType::list(GqlType(K::Unknown))},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(type_of_kind(c.kind), c.type) << static_cast<int>(c.kind);
  }
}

}  // namespace zorvial::engine::gql_type_test
