# Edge tables declared by a property graph: their rows are edges between the rows they
# reference; INSERT, UPDATE, DELETE and reads of them, and DROP PROPERTY GRAPH.

statement ok
CREATE TABLE people (name TEXT)

statement ok
INSERT INTO people (_key, name) VALUES ('a', 'ann'), ('b', 'bob'), ('c', 'cy')

statement ok
CREATE TABLE follows (src TEXT REFERENCES people, dst TEXT REFERENCES people, w INT, PRIMARY KEY (src, dst))

statement error SOURCE KEY and DESTINATION KEY name one column: an edge has two ends
CREATE PROPERTY GRAPH g VERTEX TABLES (people) EDGE TABLES (follows SOURCE KEY (src) REFERENCES people DESTINATION KEY (src) REFERENCES people)

statement error `BASE` cannot name a property graph: a name is 1..255 bytes and `base` is the default graph's
CREATE PROPERTY GRAPH BASE VERTEX TABLES (people) EDGE TABLES (follows SOURCE KEY (src) REFERENCES people DESTINATION KEY (dst) REFERENCES people)

statement ok
CREATE PROPERTY GRAPH g VERTEX TABLES (people) EDGE TABLES (follows SOURCE KEY (src) REFERENCES people DESTINATION KEY (dst) REFERENCES people)

statement ok
INSERT INTO follows (src, dst, w) VALUES ('a', 'b', 1), ('a', 'c', 2), ('b', 'c', 3)

statement error duplicate key value violates the primary key of `follows`: Key (src, dst)=("a", "b") already exists (SQLSTATE 23505)
INSERT INTO follows (src, dst, w) VALUES ('a', 'b', 9)

statement ok
INSERT INTO follows (src, dst, w) VALUES ('a', 'b', 9), ('c', 'a', 4) ON CONFLICT (src, dst) DO NOTHING

query src dst w
SELECT src, dst, w FROM follows WHERE src = 'a' ORDER BY dst
----
{"dst": "b", "src": "a", "w": 1}
{"dst": "c", "src": "a", "w": 2}

statement ok
INSERT INTO follows (src, dst, w) VALUES ('a', 'b', 10) ON CONFLICT (src, dst) DO UPDATE SET w = EXCLUDED.w

statement ok
UPDATE follows SET w = 20 WHERE src = 'b'

statement error *is the edge's identity; a new identity is a DELETE and an INSERT
UPDATE follows SET dst = 'x' WHERE src = 'a'

restart

query src dst w rowsort
SELECT src, dst, w FROM follows WHERE src = 'a'
----
{"dst": "b", "src": "a", "w": 10}
{"dst": "c", "src": "a", "w": 2}

query src dst w
SELECT * FROM follows WHERE dst = 'c' ORDER BY w DESC
----
{"dst": "c", "src": "b", "w": 20}
{"dst": "c", "src": "a", "w": 2}

query src dst
SELECT src, dst FROM follows WHERE src = 'c'
----
{"dst": "a", "src": "c"}

statement ok
DELETE FROM follows WHERE src = 'a' AND dst = 'c'

restart

query src dst rowsort
SELECT src, dst FROM follows WHERE src = 'a'
----
{"dst": "b", "src": "a"}

statement error property graph `nope` does not exist (SQLSTATE 42704)
DROP PROPERTY GRAPH nope

statement ok
DROP PROPERTY GRAPH IF EXISTS nope

statement ok
DROP PROPERTY GRAPH g

restart

query error *is not an edge table*
SELECT src FROM follows WHERE src = 'a'

statement ok
CREATE TABLE loose (src TEXT REFERENCES people, dst TEXT REFERENCES people)

query error engine: InvalidInput("`loose` is an edge table no property graph has declared yet, so neither end is the source: declare it with CREATE PROPERTY GRAPH ... EDGE TABLES (loose SOURCE KEY (...) ... DESTINATION KEY (...) ...)")
SELECT * FROM loose WHERE src = 'ann'
