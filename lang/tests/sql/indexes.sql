# CREATE INDEX of each of the nine definitions, the queries they answer, and DROP INDEX.

statement ok
CREATE TABLE docs (title TEXT, n INT, meta JSONB, body TEXT, p GEOMETRY(Point, 4326), g GEOMETRY(Polygon), v VECTOR(3)) WITH (index: none)

statement ok
params: [{"tier": "gold"}, {"tier": "free"}, {"tier": "gold"}]
INSERT INTO docs (_key, title, n, meta, body, p, v) VALUES ('d1', 'Alpha', 1, $1, 'the cat sat', 'POINT(1 2)', '[1,0,0]'), ('d2', 'beta', 2, $2, 'a dog ran', 'POINT(50 50)', '[0,1,0]'), ('d3', 'Gamma', 3, $3, 'cat and dog', 'POINT(1.001 2)', '[0,0,1]')

# A predicate needs its index.
query error unsupported: a scalar index on `n` does not exist*
SELECT _key FROM docs WHERE n = 2

statement ok
CREATE INDEX docs_n ON docs (n)

query _key
SELECT _key FROM docs WHERE n = 2
----
{"_key": "d2"}

statement ok
CREATE UNIQUE INDEX docs_title ON docs (title)

statement ok
CREATE INDEX ON docs (lower(title))

statement ok
CREATE INDEX ON docs ((meta->>'tier'))

statement ok
CREATE INDEX docs_body ON docs USING gin (to_tsvector('simple', body))

statement ok
CREATE INDEX docs_p ON docs USING gist (p)

statement ok
CREATE INDEX docs_g ON docs USING gist (g)

statement ok
CREATE INDEX docs_v_exact ON docs USING exact (v)

statement ok
CREATE INDEX docs_v_quantized ON docs USING quantized (v)

statement ok
CREATE INDEX docs_v_vamana ON docs USING vamana (v)

restart

query _key
SELECT _key FROM docs WHERE title = 'beta'
----
{"_key": "d2"}

query _key
SELECT _key FROM docs WHERE lower(title) = 'gamma'
----
{"_key": "d3"}

query _key rowsort
SELECT _key FROM docs WHERE meta->>'tier' = 'gold'
----
{"_key": "d1"}
{"_key": "d3"}

query _key rowsort
SELECT _key FROM docs WHERE to_tsvector('simple', body) @@ to_tsquery('simple', 'cat')
----
{"_key": "d1"}
{"_key": "d3"}

query _key rowsort
SELECT _key FROM docs WHERE ST_DWithin(p, ST_MakePoint(1, 2)::geography, 1000)
----
{"_key": "d1"}
{"_key": "d3"}

query _key
SELECT _key FROM docs ORDER BY v <-> '[0.9,0.1,0]' LIMIT 1
----
{"_key": "d1"}

# A UNIQUE index over duplicate values fails its build and leaves no index behind.
statement ok
INSERT INTO docs (_key, title, n) VALUES ('d4', 'delta', 2)

statement error duplicate key value violates unique constraint `docs_n_unique`: Key (n) already exists (SQLSTATE 23505)
CREATE UNIQUE INDEX docs_n_unique ON docs (n)

# The compiler refuses a text index on an int column before execution sees it.
statement error unsupported: gin(to_tsvector('simple', n)): a text index spans one declared TEXT field (QL_CONTRACT §5 deviation 1)
CREATE INDEX docs_n_text ON docs USING gin (to_tsvector('simple', n))

statement error engine: InvalidInput("index name and field require 1..128 UTF-8 bytes")
CREATE INDEX aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa ON docs (body)

statement ok
DROP INDEX docs_n

query error unsupported: a scalar index on `n` does not exist*
SELECT _key FROM docs WHERE n = 2

restart

query error unsupported: a scalar index on `n` does not exist*
SELECT _key FROM docs WHERE n = 2

statement ok
CREATE INDEX docs_n ON docs (n)

query _key rowsort
SELECT _key FROM docs WHERE n = 2
----
{"_key": "d2"}
{"_key": "d4"}
