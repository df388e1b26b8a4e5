// The statements that make a property graph over row tables for a test: a CREATE TABLE per
// vertex table, a CREATE TABLE per edge table with `src` and `dst` columns referencing its end
// tables, then CREATE PROPERTY GRAPH over them in the order they were added, each edge table
// declared with SOURCE KEY (src) and DESTINATION KEY (dst). Header-only: the C interface's tests
// build graphs with it too.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zorvial::lang::testing {

struct GraphEdgeTable {
  std::string name;
  std::string source;       // the vertex table `src` references
  std::string destination;  // the vertex table `dst` references
  std::string before = {};  // columns before src and dst ("id TEXT"), none when empty
  std::string after = {};   // columns after them ("w BIGINT"), none when empty
  bool keyed = false;       // with PRIMARY KEY (src, dst)
};

// An edge table with an `id` column of `id_type` before its ends and a BIGINT weight `w` after
// them, the shape of the random graphs' edge tables.
inline GraphEdgeTable weighted_edges(std::string name, std::string source, std::string destination,
                                     const std::string& id_type) {
  return {.name = std::move(name),
          .source = std::move(source),
          .destination = std::move(destination),
          .before = "id " + id_type,
          .after = "w BIGINT"};
}

class GraphBuilder {
 public:
  explicit GraphBuilder(std::string graph = "g") : graph_(std::move(graph)) {}

  // A vertex table `name` with `columns` ("n BIGINT, s TEXT").
  GraphBuilder& vertices(std::string name, std::string columns);
  GraphBuilder& edges(GraphEdgeTable table);

  // The CREATE TABLE statements, vertex tables first, then the CREATE PROPERTY GRAPH.
  std::vector<std::string> statements() const;

 private:
  std::string graph_;
  std::vector<std::pair<std::string, std::string>> vertices_;
  std::vector<GraphEdgeTable> edges_;
};

inline GraphBuilder& GraphBuilder::vertices(std::string name, std::string columns) {
  vertices_.emplace_back(std::move(name), std::move(columns));
  return *this;
}

inline GraphBuilder& GraphBuilder::edges(GraphEdgeTable table) {
  edges_.push_back(std::move(table));
  return *this;
}

inline std::vector<std::string> GraphBuilder::statements() const {
  std::vector<std::string> out;
  std::string vertex_tables;
  for (const auto& [name, columns] : vertices_) {
    out.push_back("CREATE TABLE " + name + " (" + columns + ")");
    vertex_tables += (vertex_tables.empty() ? "" : ", ") + name;
  }
  std::string edge_tables;
  for (const GraphEdgeTable& e : edges_) {
    std::string columns = e.before.empty() ? "" : e.before + ", ";
    columns += "src TEXT REFERENCES " + e.source + ", dst TEXT REFERENCES " + e.destination;
    if (!e.after.empty()) columns += ", " + e.after;
    if (e.keyed) columns += ", PRIMARY KEY (src, dst)";
    out.push_back("CREATE TABLE " + e.name + " (" + columns + ")");
    edge_tables += (edge_tables.empty() ? "" : ", ") + e.name + " SOURCE KEY (src) REFERENCES " +
                   e.source + " DESTINATION KEY (dst) REFERENCES " + e.destination;
  }
  std::string graph = "CREATE PROPERTY GRAPH " + graph_ + " VERTEX TABLES (" + vertex_tables + ")";
  if (!edge_tables.empty()) graph += " EDGE TABLES (" + edge_tables + ")";
  out.push_back(std::move(graph));
  return out;
}

}  // namespace zorvial::lang::testing
