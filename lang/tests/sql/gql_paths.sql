# GQL path searches through GRAPH_TABLE: quantified edges and groups, path variables, group
# variables and what is computed from them. hop edges: the chain n1 -> n2 -> n3 -> n4 with
# weights 9223372036854775807, 1 and -1, the triangle t1 -> t2 -> t3 -> t1, and the edges
# m1 -> m2 -> m3 -> m4 -> m5 weighing 1, 1.0, 2 and NULL.

statement ok
CREATE TABLE node (name TEXT)

statement ok
CREATE TABLE hop (src TEXT REFERENCES node, dst TEXT REFERENCES node, w BIGINT, x DOUBLE PRECISION, PRIMARY KEY (src, dst))

statement ok
CREATE PROPERTY GRAPH g VERTEX TABLES (node) EDGE TABLES (hop SOURCE KEY (src) REFERENCES node DESTINATION KEY (dst) REFERENCES node)

statement ok
INSERT INTO node (_key, name) VALUES ('n1', 'one'), ('n2', 'two'), ('n3', 'three'), ('n4', 'four'), ('t1', 'ta'), ('t2', 'tb'), ('t3', 'tc'), ('m1', 'ma'), ('m2', 'mb'), ('m3', 'mc'), ('m4', 'md'), ('m5', 'me')

statement ok
INSERT INTO hop (src, dst, w, x) VALUES ('n1', 'n2', 9223372036854775807, 0), ('n2', 'n3', 1, 0), ('n3', 'n4', -1, 0), ('t1', 't2', 1, 0), ('t2', 't3', 1, 0), ('t3', 't1', 1, 0), ('m1', 'm2', 0, 1), ('m2', 'm3', 0, 1.0), ('m3', 'm4', 0, 2), ('m4', 'm5', 0, NULL)

# A quantified edge: every end 1 to 3 hops away, with its path's length.
query b n rowsort
SELECT * FROM GRAPH_TABLE (g MATCH p = (a:node WHERE a._key = 'n1')-[:hop]->{1,3}(b) RETURN b._key AS b, PATH_LENGTH(p) AS n)
----
{"b":"n2","n":1}
{"b":"n3","n":2}
{"b":"n4","n":3}

# A group variable's sum folds the list without overflowing between its terms.
query s
SELECT * FROM GRAPH_TABLE (g MATCH (a:node WHERE a._key = 'n1')-[e:hop]->{3}(b) LET s = SUM(e.w) RETURN s AS s)
----
{"s":9223372036854775807}

query c
SELECT * FROM GRAPH_TABLE (g MATCH (a:node WHERE a._key = 'm1')-[e:hop]->{4}(b) LET c = COUNT(DISTINCT e.x) RETURN c AS c)
----
{"c":2}

query error SUM(e): `e` is an edge, not a value; aggregate one of its properties (SQLSTATE 42804)
SELECT * FROM GRAPH_TABLE (g MATCH (a:node WHERE a._key = 'n1')-[e:hop]->{3}(b) LET s = SUM(e) RETURN s AS s)

# The edges of a path in order, by what SQL can carry.
query ids
SELECT * FROM GRAPH_TABLE (g MATCH (a:node WHERE a._key = 't1')-[e:hop]->{2}(b) LET ids = ARRAY_AGG(ELEMENT_ID(e)) RETURN ARRAY_LENGTH(ids) AS ids)
----
{"ids":2}

# A path of one node.
query n nodes edges acyclic trail
SELECT * FROM GRAPH_TABLE (g MATCH p = (a:node WHERE a._key = 'n1') RETURN PATH_LENGTH(p) AS n, ARRAY_LENGTH(NODES(p)) AS nodes, ARRAY_LENGTH(EDGES(p)) AS edges, IS_ACYCLIC(p) AS acyclic, IS_TRAIL(p) AS trail)
----
{"acyclic":true,"edges":0,"n":0,"nodes":1,"trail":true}

# A path back to its start.
query n acyclic trail first_last
SELECT * FROM GRAPH_TABLE (g MATCH p = (a:node WHERE a._key = 't1')-[:hop]->{3}(a) RETURN PATH_LENGTH(p) AS n, IS_ACYCLIC(p) AS acyclic, IS_TRAIL(p) AS trail, ELEMENT_ID(PATH_FIRST(p)) = ELEMENT_ID(PATH_LAST(p)) AS first_last)
----
{"acyclic":false,"first_last":true,"n":3,"trail":true}

# TRAIL and ACYCLIC around the triangle with no upper bound.
query b n rowsort
SELECT * FROM GRAPH_TABLE (g MATCH p = TRAIL (a:node WHERE a._key = 't1')-[:hop]->+(b) RETURN b._key AS b, PATH_LENGTH(p) AS n)
----
{"b":"t1","n":3}
{"b":"t2","n":1}
{"b":"t3","n":2}

query b rowsort
SELECT * FROM GRAPH_TABLE (g MATCH ACYCLIC (a:node WHERE a._key = 't1')-[:hop]->*(b) RETURN b._key AS b)
----
{"b":"t1"}
{"b":"t2"}
{"b":"t3"}

# Inline predicates inside and after a repeat; the search from the last node's key.
query b rowsort
SELECT * FROM GRAPH_TABLE (g MATCH (a:node WHERE a._key = 'n1')-[e:hop WHERE e.w > 0]->{1,3}(b WHERE b.name <> 'two') RETURN b._key AS b)
----
{"b":"n3"}

query a rowsort
SELECT * FROM GRAPH_TABLE (g MATCH (a:node)-[:hop]->{2}(b:node WHERE b._key = 'n4') RETURN a._key AS a)
----
{"a":"n2"}

# A group's node variables are lists in path order; its inline predicate reads each iteration's.
query names n rowsort
SELECT * FROM GRAPH_TABLE (g MATCH (a:node WHERE a._key = 'n1')((x)-[f:hop WHERE f.w > 0]->(y WHERE y.name <> x.name)){1,3}(b) LET names = ARRAY_AGG(y.name), n = COUNT(x) RETURN names AS names, n AS n)
----
{"n":1,"names":["two"]}
{"n":2,"names":["two","three"]}

# An inline predicate on a later pattern's variable waits for the MATCH's trailing filter.
query b rowsort
SELECT * FROM GRAPH_TABLE (g MATCH p = (a:node WHERE a._key = 't1')-[:hop]->(b WHERE b.name = c.name), (c:node WHERE c._key = 't2') RETURN b._key AS b)
----
{"b":"t2"}

query b rowsort
SELECT * FROM GRAPH_TABLE (g MATCH p = (a:node WHERE a._key = 't1')-[:hop]->(b WHERE b.name = c.name), (c:node WHERE c._key = 't3') RETURN b._key AS b)
----

# Selectors: one path per start and end.
query n
SELECT * FROM GRAPH_TABLE (g MATCH p = ANY SHORTEST (a:node WHERE a._key = 't1')-[:hop]->{1,6}(b:node WHERE b._key = 't3') RETURN PATH_LENGTH(p) AS n)
----
{"n":2}

query b rowsort
SELECT * FROM GRAPH_TABLE (g MATCH ANY (a:node WHERE a._key = 't1')-[:hop]->+(b) RETURN b._key AS b)
----
{"b":"t1"}
{"b":"t2"}
{"b":"t3"}

query b n rowsort
SELECT * FROM GRAPH_TABLE (g MATCH p = ANY CHEAPEST (a:node WHERE a._key = 'm1')-[e:hop COST e.x]->{1,2}(b) RETURN b._key AS b, PATH_LENGTH(p) AS n)
----
{"b":"m2","n":1}
{"b":"m3","n":2}

# Walks multiply with a pattern's bound: over a -> b, b -> a and a -> a, {1,40} has hundreds of
# millions, and an end label no node has makes each a dead end. The search is refused at the
# statement's path-state cap with the count it reached, never cut short; {1,8} answers.
statement ok
CREATE TABLE wn (name TEXT)

statement ok
CREATE TABLE wm (name TEXT)

statement ok
CREATE TABLE we (src TEXT REFERENCES wn, dst TEXT REFERENCES wn, PRIMARY KEY (src, dst))

statement ok
CREATE PROPERTY GRAPH gw VERTEX TABLES (wn, wm) EDGE TABLES (we SOURCE KEY (src) REFERENCES wn DESTINATION KEY (dst) REFERENCES wn)

statement ok
INSERT INTO wn (_key, name) VALUES ('a', 'a'), ('b', 'b')

statement ok
INSERT INTO we (src, dst) VALUES ('a', 'b'), ('b', 'a'), ('a', 'a')

query n
SELECT * FROM GRAPH_TABLE (gw MATCH (x:wn)-[:we]->{1,8}(y:wn) RETURN COUNT(*) AS n)
----
{"n": 228}

query error engine: BudgetExceeded { resource: PathStates, limit: 1048576, attempted: 1048577 }
SELECT * FROM GRAPH_TABLE (gw MATCH (x:wn)-[:we]->{1,40}(y:wm) RETURN x._key AS k)
