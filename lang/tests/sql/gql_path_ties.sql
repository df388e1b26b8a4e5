# Selective path searches as SQL answers them: one path per end node, each end once, the path
# with the fewest edges, and among equally short ones the first discovered (the adjacency order
# of the steps before). Edges s->b, s->c, b->d, c->d, d->e and the shortcut s->e; each weight
# names its edge, so a path's sum names the path.

statement ok
CREATE TABLE node (name TEXT)

statement ok
CREATE TABLE hop (src TEXT REFERENCES node, dst TEXT REFERENCES node, w BIGINT, PRIMARY KEY (src, dst))

statement ok
CREATE PROPERTY GRAPH g VERTEX TABLES (node) EDGE TABLES (hop SOURCE KEY (src) REFERENCES node DESTINATION KEY (dst) REFERENCES node)

statement ok
INSERT INTO node (_key, name) VALUES ('s', 'start'), ('b', 'bee'), ('c', 'sea'), ('d', 'dee'), ('e', 'ee')

statement ok
INSERT INTO hop (src, dst, w) VALUES ('s', 'b', 1), ('s', 'c', 10), ('b', 'd', 100), ('c', 'd', 1000), ('d', 'e', 10000), ('s', 'e', 100000)

query z n w
SELECT * FROM GRAPH_TABLE (g MATCH p = ANY SHORTEST (a:node WHERE a._key = 's')-[e:hop]->{1,3}(z) LET w = SUM(e.w) RETURN z._key AS z, PATH_LENGTH(p) AS n, w AS w)
----
{"z": "b", "n": 1, "w": 1}
{"z": "c", "n": 1, "w": 10}
{"z": "e", "n": 1, "w": 100000}
{"z": "d", "n": 2, "w": 101}

query z n w rowsort
SELECT * FROM GRAPH_TABLE (g MATCH p = ANY (a:node WHERE a._key = 's')-[e:hop]->{1,3}(z) LET w = SUM(e.w) RETURN z._key AS z, PATH_LENGTH(p) AS n, w AS w)
----
{"z": "b", "n": 1, "w": 1}
{"z": "c", "n": 1, "w": 10}
{"z": "d", "n": 2, "w": 101}
{"z": "e", "n": 1, "w": 100000}

# Only the end nodes: each once.
query z rowsort
SELECT * FROM GRAPH_TABLE (g MATCH ANY SHORTEST (a:node WHERE a._key = 's')-[:hop]->{1,3}(z) RETURN z._key AS z)
----
{"z": "b"}
{"z": "c"}
{"z": "d"}
{"z": "e"}

query z c rowsort
SELECT z, count(*) AS c FROM GRAPH_TABLE (g MATCH ANY (a:node WHERE a._key = 's')-[:hop]->{1,3}(z) RETURN z._key AS z) GROUP BY z
----
{"z": "b", "c": 1}
{"z": "c", "c": 1}
{"z": "d", "c": 1}
{"z": "e", "c": 1}

# The every-path search for comparison: d twice, e three times.
query z c rowsort
SELECT z, count(*) AS c FROM GRAPH_TABLE (g MATCH (a:node WHERE a._key = 's')-[:hop]->{1,3}(z) RETURN z._key AS z) GROUP BY z
----
{"z": "b", "c": 1}
{"z": "c", "c": 1}
{"z": "d", "c": 2}
{"z": "e", "c": 3}

# A pattern that ends inside its quantified group reaches an end at each iteration count (e
# after one edge and again after three): each end is answered once, by its shortest path.
query c s
SELECT count(*) AS c, sum(n) AS s FROM GRAPH_TABLE (g MATCH p = ANY SHORTEST (a:node WHERE a._key = 's') ((x)-[:hop]->(y)){1,3} RETURN PATH_LENGTH(p) AS n)
----
{"c": 4, "s": 5}
