# CREATE INDEX statements the compiler refuses, run end to end: nothing is registered.

statement ok
CREATE TABLE docs (title TEXT, body TEXT, meta JSONB, v VECTOR(3), p GEOMETRY(Point, 4326), g GEOMETRY(Polygon), n INT, r REAL, flag BOOLEAN) WITH (index: none)

statement ok
CREATE SCHEMA app

statement ok
CREATE TABLE app.docs (title TEXT) WITH (index: none)

statement ok
CREATE TABLE t (a TEXT, b INT, email TEXT, j JSONB, v VECTOR(3), r REAL, flag BOOLEAN) WITH (index: none)

statement ok
CREATE TABLE person (name TEXT)

statement ok
CREATE TABLE follows (src TEXT REFERENCES person, dst TEXT REFERENCES person)

statement error unsupported: gist(v): `v` is Vector(3); the spatial families index a Point or a Geo column
CREATE INDEX i ON docs USING gist (v)

statement error unsupported: gist(r): `r` is Real; the spatial families index a Point or a Geo column
CREATE INDEX i ON docs USING gist (r)

statement error unsupported: lower(n): the expression QL_CONTRACT §4.1 names folds a TEXT column
CREATE INDEX i ON docs (lower(n))

statement error unsupported: (title->>'a'): `->>` extracts from a JSONB column, and `title` is not one
CREATE INDEX i ON docs ((title->>'a'))

statement error unsupported: gin(to_tsvector('simple', meta)): a text index spans one declared TEXT field (QL_CONTRACT §5 deviation 1)
CREATE INDEX i ON docs USING gin (to_tsvector('simple', meta))

statement error unsupported: exact(title): the exact family indexes a VECTOR column
CREATE INDEX i ON docs USING exact (title)

statement error unsupported: quantized(flag): the quantized family indexes a VECTOR column
CREATE INDEX i ON docs USING hnsw (flag)

statement error unsupported: vamana(p): the vamana family indexes a VECTOR column
CREATE INDEX i ON docs USING diskann (p)

statement error engine: no collection named `nosuch`
CREATE INDEX ON nosuch (a)

statement error engine: no collection named `app.nosuch`
CREATE INDEX ON app.nosuch (a)

statement error engine: no column `nosuch` in this collection
CREATE INDEX ON docs (nosuch)

statement error unsupported: CREATE INDEX on `follows`: `follows` is an edge table, and there is no index over edge properties yet; its edges are read from an end (docs/core/EDGE_TABLES.md §5.1)
CREATE INDEX ON follows (src)

statement error unsupported: UNIQUE (a, b): a unique constraint here covers one column, the column a unique index is over
ALTER TABLE t ADD UNIQUE (a, b)

statement error unsupported: UNIQUE on `j`: a unique index is a scalar btree, and `j` is Json
ALTER TABLE t ADD UNIQUE (j)

statement error unsupported: UNIQUE on `v`: a unique index is a scalar btree, and `v` is Vector(3)
ALTER TABLE t ADD UNIQUE (v)

statement error engine: no column `nosuch` in this collection
ALTER TABLE t ADD UNIQUE (nosuch)

statement error engine: no collection named `nosuch`
ALTER TABLE nosuch ADD UNIQUE (a)

statement error unsupported: UNIQUE on edge table `follows`: an edge table's uniqueness is its PRIMARY KEY (docs/core/EDGE_TABLES.md §3)
ALTER TABLE follows ADD UNIQUE (src)
