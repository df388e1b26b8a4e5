# CREATE TABLE statements the compiler refuses, run end to end: no table is left behind.

statement ok
CREATE TABLE other (a TEXT) WITH (index: none)

statement ok
CREATE INDEX held_a_btree ON other (a)

statement error unsupported: PRIMARY KEY on `id`: an external key is a string, so the primary-key column is TEXT
CREATE TABLE t (id INT PRIMARY KEY)

statement error unsupported: two PRIMARY KEY columns: a row has one external key
CREATE TABLE t (_key TEXT PRIMARY KEY, id TEXT PRIMARY KEY)

statement error unsupported: column `_key`: names beginning with `_` are reserved (`_id`, `_key`, `_collection`). Every table already has `_key` as its primary key; `_key TEXT PRIMARY KEY` may name it, and nothing else may use the name.
CREATE TABLE t (_key TEXT PRIMARY KEY NOT NULL)

statement error unsupported: column `_key`: names beginning with `_` are reserved (`_id`, `_key`, `_collection`). Every table already has `_key` as its primary key; `_key TEXT PRIMARY KEY` may name it, and nothing else may use the name.
CREATE TABLE t (_key INT PRIMARY KEY)

statement error unsupported: column `_id`: names beginning with `_` are reserved (`_id`, `_key`, `_collection`). Every table already has `_key` as its primary key; `_key TEXT PRIMARY KEY` may name it, and nothing else may use the name.
CREATE TABLE t (a TEXT, _id TEXT)

statement error unsupported: WITH (fulltext: [n]): `fulltext` is a `gin` index and a `gin` indexes a declared TEXT column; `n` is declared Int. The keys are index, hash, range, fulltext, bm25, spatial, vector, quantized (QL_CONTRACT §2)
CREATE TABLE t (n INT) WITH (fulltext: [n])

statement error unsupported: WITH (spatial: [v]): `spatial` is a `gist` index and a `gist` indexes a GEOMETRY(Point) or GEOMETRY(Polygon) column; `v` is declared Vector(384). The keys are index, hash, range, fulltext, bm25, spatial, vector, quantized (QL_CONTRACT §2)
CREATE TABLE t (v VECTOR(384)) WITH (spatial: [v])

statement error unsupported: WITH (range: [j]): `range` is a `btree` index and a `btree` indexes a BOOLEAN, INT, REAL or TEXT column; `j` is declared Json. The keys are index, hash, range, fulltext, bm25, spatial, vector, quantized (QL_CONTRACT §2)
CREATE TABLE t (j JSONB) WITH (range: [j])

statement error unsupported: WITH (vector: [nosuch]): `nosuch` is not a column of `t`; the sugar indexes the columns the same statement declares, and nothing else
CREATE TABLE t (a TEXT) WITH (vector: [nosuch])

statement error unsupported: WITH (hash: [_key]): `_key` is not a column of `t`; the sugar indexes the columns the same statement declares, and nothing else
CREATE TABLE t (_key TEXT PRIMARY KEY, a TEXT) WITH (hash: [_key])

statement error unsupported: WITH (index: [v]): `v` is declared VECTOR(3) and there is no family this engine gives it without being asked -- a VECTOR column is the one genuine trade (`exact` against `quantized`) and a JSONB column has no family at all. Declare the vector index you want; see docs/lang/INDEX_CONTRACT.md
CREATE TABLE t (a TEXT, v VECTOR(3)) WITH (index: [v])

statement error unsupported: WITH (index: [b]): `b` is not a column of `t`; the key names the columns of this same statement, and nothing else (docs/lang/INDEX_CONTRACT.md)
CREATE TABLE t (a TEXT) WITH (index: [b])

statement error UNIQUE (nosuch): `nosuch` is not a column of `t` (SQLSTATE 42703)
CREATE TABLE t (a TEXT, UNIQUE (nosuch)) WITH (index: none)

statement error unsupported: UNIQUE on `v`: a unique index is a scalar btree, and `v` is Vector(3)
CREATE TABLE t (v VECTOR(3), UNIQUE (v))

statement error unsupported: WITH (range: [a]): the generated index name `held_a_btree` is already an index in this database. The sugar generates `<table>_<column>_<family>` and will not take a name that is held; drop it, or write this index by hand with a name of your own
CREATE TABLE held (a TEXT) WITH (range: [a])

query error engine: no collection named `t`
SELECT * FROM t
