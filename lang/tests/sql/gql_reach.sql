# Quantified patterns that only ask which nodes a start reaches, planned as the node
# breadth-first search Reach, over knows edges a->b, b->c, c->a, a->c, c->d, d->d, e->a and
# lives_in a->x, b->x.

statement ok
CREATE TABLE person (name TEXT, age BIGINT)

statement ok
CREATE TABLE city (name TEXT)

statement ok
CREATE TABLE knows (src TEXT REFERENCES person, dst TEXT REFERENCES person, PRIMARY KEY (src, dst))

statement ok
CREATE TABLE lives_in (src TEXT REFERENCES person, dst TEXT REFERENCES city)

statement ok
CREATE PROPERTY GRAPH g VERTEX TABLES (person, city) EDGE TABLES (knows SOURCE KEY (src) REFERENCES person DESTINATION KEY (dst) REFERENCES person, lives_in SOURCE KEY (src) REFERENCES person DESTINATION KEY (dst) REFERENCES city)

statement ok
INSERT INTO person (_key, name, age) VALUES ('a', 'ann', 1), ('b', 'bob', 2), ('c', 'cy', 3), ('d', 'di', 4), ('e', 'ed', 5)

statement ok
INSERT INTO city (_key, name) VALUES ('x', 'xville')

statement ok
INSERT INTO knows (src, dst) VALUES ('a', 'b'), ('b', 'c'), ('c', 'a'), ('a', 'c'), ('c', 'd'), ('d', 'd'), ('e', 'a')

statement ok
INSERT INTO lives_in (src, dst) VALUES ('a', 'x'), ('b', 'x')

# The plan says Reach, and why.
explain
params: ["a"]
SELECT * FROM GRAPH_TABLE (g MATCH ACYCLIC (a:person WHERE a._key = $1)-[:knows]->{1,3}(b) RETURN DISTINCT b._key AS k)
----
GQL plan over graph `g` (a property graph, read as the base graph), 1 stage
statement: GRAPH_TABLE (g MATCH ACYCLIC (a:person WHERE (a._key = $1))-[:knows]->{1,3}(b) RETURN DISTINCT b._key AS k)
stage 1:
  slots:
    0 a: node of person, never null, bound at pattern 1 position 0
    1 #1: node of any collection, never null, bound at pattern 1 position 1
    2 #2: node of any collection, never null, bound at pattern 1 position 2
    3 b: node of any collection, never null, bound at pattern 1 position *
  operators, first to last:
    1. Seed a: key lookup of $1 in person -- charges key_postings, binding_rows
    2. Reach from a to b: the node BFS -- each node once, at its first depth -- over outgoing edges, 1 to 3 hops, mode Acyclic -- charges graph_edges, graph_visited, primary_reads, queue_entries, binding_rows
         admitted by rules 1, 2, 3, 4 (a Distinct), 5 (ACYCLIC), 6, 7 of GQL_PROFILE_DESIGN §4.6
    3. Project k := b._key -- charges primary_reads, graph_edges
    4. Distinct -- holds sort_bytes
  columns: k TEXT
*

# ACYCLIC from a: never back to a.
query k rowsort
params: ["a"]
SELECT * FROM GRAPH_TABLE (g MATCH ACYCLIC (a:person WHERE a._key = $1)-[:knows]->{1,3}(b) RETURN DISTINCT b._key AS k)
----
{"k":"b"}
{"k":"c"}
{"k":"d"}

# From 0 hops the start is an end.
query k rowsort
params: ["a"]
SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE a._key = $1)-[:knows]->{0,2}(b) RETURN DISTINCT b._key AS k)
----
{"k":"a"}
{"k":"b"}
{"k":"c"}
{"k":"d"}

# Incoming edges.
query k rowsort
params: ["a"]
SELECT * FROM GRAPH_TABLE (g MATCH ACYCLIC (a:person WHERE a._key = $1)<-[:knows]-{1,2}(b) RETURN DISTINCT b._key AS k)
----
{"k":"b"}
{"k":"c"}
{"k":"e"}

# Either direction, one hop: d's self-loop never reports d.
query k rowsort
params: ["d"]
SELECT * FROM GRAPH_TABLE (g MATCH ACYCLIC (a:person WHERE a._key = $1)-[:knows]-{1,1}(b) RETURN DISTINCT b._key AS k)
----
{"k":"c"}

# One row per end under ANY SHORTEST.
query k rowsort
params: ["a"]
SELECT * FROM GRAPH_TABLE (g MATCH ANY SHORTEST (a:person WHERE a._key = $1)-[:knows]->{0,3}(b) RETURN b._key AS k)
----
{"k":"a"}
{"k":"b"}
{"k":"c"}
{"k":"d"}

# Counting distinct ends; counting after the outer DISTINCT.
query n
params: ["a"]
SELECT * FROM GRAPH_TABLE (g MATCH ACYCLIC (a:person WHERE a._key = $1)-[:knows]->{1,3}(b) RETURN COUNT(DISTINCT b) AS n)
----
{"n":3}

query count
params: ["e"]
SELECT count(*) FROM GRAPH_TABLE (g MATCH ACYCLIC (a:person WHERE a._key = $1)-[:knows]->{1,3}(b) RETURN DISTINCT b._key AS k)
----
{"count":4}

# An end whose labels exclude the start needs no ACYCLIC; its test runs after the walk.
query k rowsort
params: ["b"]
SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE a._key = $1)-[:lives_in]->{1,2}(c:city) RETURN DISTINCT c._key AS k)
----
{"k":"x"}

query k rowsort
params: ["a"]
SELECT * FROM GRAPH_TABLE (g MATCH ACYCLIC (a:person WHERE a._key = $1)-[:knows]->{1,3}(b WHERE b.age > 2) RETURN DISTINCT b._key AS k)
----
{"k":"c"}
{"k":"d"}

# A start with no edge of the type reaches nothing; a missing start gives no row.
query k rowsort
params: ["e"]
SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE a._key = $1)-[:lives_in]->{1,2}(c:city) RETURN DISTINCT c._key AS k)
----

query k rowsort
params: ["zz"]
SELECT * FROM GRAPH_TABLE (g MATCH ACYCLIC (a:person WHERE a._key = $1)-[:knows]->{1,3}(b) RETURN DISTINCT b._key AS k)
----
