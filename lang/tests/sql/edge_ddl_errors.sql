# CREATE TABLE of edge tables and CREATE PROPERTY GRAPH statements the compiler refuses,
# run end to end.

statement ok
CREATE TABLE person (name TEXT)

statement ok
CREATE TABLE city (name TEXT)

statement ok
CREATE TABLE works_at (p TEXT REFERENCES person, c TEXT REFERENCES city)

statement ok
CREATE PROPERTY GRAPH g0 VERTEX TABLES (person, city) EDGE TABLES (works_at SOURCE KEY (p) REFERENCES person DESTINATION KEY (c) REFERENCES city)

statement error unsupported: PRIMARY KEY (since) of edge table `follows` must name an end: a key over properties alone needs an index over edge properties, which does not exist (docs/core/EDGE_TABLES.md §3)
CREATE TABLE follows (src TEXT REFERENCES person, dst TEXT REFERENCES person, since INT, PRIMARY KEY (since))

statement error unsupported: `follows` names its PRIMARY KEY twice: a table has one key
CREATE TABLE follows (src TEXT REFERENCES person, dst TEXT REFERENCES person, since INT PRIMARY KEY, PRIMARY KEY (src))

statement error unsupported: `follows` names its PRIMARY KEY twice: a table has one key
CREATE TABLE follows (src TEXT PRIMARY KEY REFERENCES person, dst TEXT PRIMARY KEY REFERENCES person)

statement error unsupported: `src` REFERENCES a table: an end names a row by its key, which is TEXT
CREATE TABLE follows (src INT REFERENCES person)

statement error unsupported: `src` REFERENCES person (id): an edge's end names a row by its key, `_key`
CREATE TABLE follows (src TEXT REFERENCES person (id))

statement error unsupported: `src` REFERENCES app.person (id): an edge's end names a row by its key, `_key`
CREATE TABLE follows (src TEXT REFERENCES app.person (id))

statement error unsupported: column `_key` of edge table `follows`: an edge table has no `_key` -- its ends name the rows it joins, and names beginning with `_` are reserved
CREATE TABLE follows (src TEXT REFERENCES person, _key TEXT)

statement error unsupported: column `_from` of edge table `follows`: an edge table has no `_key` -- its ends name the rows it joins, and names beginning with `_` are reserved
CREATE TABLE follows (_from TEXT REFERENCES person)

statement error unsupported: PRIMARY KEY (a, b) on `t`: a row has one external key, `_key`; a key of several columns is an edge table's -- a table whose REFERENCES columns name the rows its edges join (docs/core/EDGE_TABLES.md)
CREATE TABLE t (a TEXT, b TEXT, PRIMARY KEY (a, b))

statement error unsupported: CREATE TABLE follows ... WITH (...): `follows` is an edge table, and there is no index over edge properties
CREATE TABLE follows (src TEXT REFERENCES person, since INT) WITH (hash: [since])

statement error unsupported: UNIQUE on edge table `follows`: an edge table's uniqueness is its PRIMARY KEY (docs/core/EDGE_TABLES.md §3)
CREATE TABLE follows (src TEXT REFERENCES person, dst INT REFERENCES person, w INT UNIQUE)

statement error unsupported: UNIQUE on edge table `knows`: an edge table's uniqueness is its PRIMARY KEY (docs/core/EDGE_TABLES.md §3)
CREATE TABLE IF NOT EXISTS knows (src TEXT REFERENCES person, UNIQUE (src))

statement error unsupported: CREATE PROPERTY GRAPH g with no EDGE TABLES: a property graph here is recorded by the edge tables it declares, over the base graph, so one with none has nothing to hold it
CREATE PROPERTY GRAPH g VERTEX TABLES (person)

statement error unsupported: `works_at` is already declared by a property graph: an edge table has one label, for good (docs/core/EDGE_TABLES.md §2.3)
ALTER PROPERTY GRAPH g0 ADD EDGE TABLES (works_at SOURCE KEY (p) REFERENCES person DESTINATION KEY (c) REFERENCES city)
