# The reference's examples of tables, types and indexes (docs/lang/QL_CONTRACT.md §2,
# docs/lang/INDEX_CONTRACT.md): every statement here is quoted there.

statement ok
CREATE TABLE notes (title TEXT, body TEXT, stars INT, score REAL, done BOOLEAN, written TIMESTAMPTZ, due DATE, meta JSONB, place GEOMETRY(Point, 4326), area GEOMETRY(Polygon), emb VECTOR(3)) WITH (index: [title, stars, written, due, place], bm25: [body])

query name family field rowsort
SELECT name, family, field FROM db_indexes WHERE table = 'notes'
----
{"family":"gin","field":"body","name":"notes_body_gin"}
{"family":"btree","field":"title","name":"notes_title_btree"}
{"family":"btree","field":"stars","name":"notes_stars_btree"}
{"family":"btree","field":"written","name":"notes_written_btree"}
{"family":"btree","field":"due","name":"notes_due_btree"}
{"family":"gist","field":"place","name":"notes_place_gist"}

query name kind declared_type rowsort
SELECT name, kind, declared_type FROM db_columns WHERE table = 'notes'
----
{"declared_type":"TEXT","kind":"Text","name":"_key"}
{"declared_type":"TEXT","kind":"Text","name":"title"}
{"declared_type":"TEXT","kind":"Text","name":"body"}
{"declared_type":"BIGINT","kind":"Int","name":"stars"}
{"declared_type":"DOUBLE PRECISION","kind":"Real","name":"score"}
{"declared_type":"BOOLEAN","kind":"Bool","name":"done"}
{"declared_type":"TIMESTAMPTZ","kind":"Int","name":"written"}
{"declared_type":"DATE","kind":"Int","name":"due"}
{"declared_type":"JSONB","kind":"Json","name":"meta"}
{"declared_type":"GEOMETRY(Point, 4326)","kind":"Point","name":"place"}
{"declared_type":"GEOMETRY","kind":"Geo","name":"area"}
{"declared_type":"VECTOR(3)","kind":"Vector(3)","name":"emb"}

statement ok
INSERT INTO notes (_key, title, body, stars, score, done, written, due, meta, place, emb) VALUES ('n1', 'Tea at noon', 'green tea and a walk in the park', 4, 0.5, false, '2024-03-01T12:00:00+01:00', '2024-03-02', '{"tags": ["tea"], "lang": "en"}', 'POINT(13.40 52.52)', '[1,0,0]')

query written due
SELECT written, due FROM notes WHERE _key = 'n1'
----
{"due":"2024-03-02","written":"2024-03-01T11:00:00Z"}

query written due
SELECT written::text AS written, due::text AS due FROM notes WHERE _key = 'n1'
----
{"due":"2024-03-02","written":"2024-03-01T11:00:00Z"}

query meta
SELECT meta FROM notes WHERE _key = 'n1'
----
{"meta":"{\"tags\": [\"tea\"], \"lang\": \"en\"}"}

query place
SELECT ST_AsText(place) AS place FROM notes WHERE _key = 'n1'
----
{"place":"POINT(13.4 52.52)"}

query emb
SELECT emb FROM notes WHERE _key = 'n1'
----
{"emb":[1.0,0.0,0.0]}

statement ok
CREATE INDEX notes_title_again ON notes (title)

query name
SELECT name FROM db_indexes WHERE field = 'title'
----
{"name":"notes_title_btree"}

statement ok
CREATE TABLE plain (title TEXT, n INT) WITH (index: none)

query name
SELECT name FROM db_indexes WHERE table = 'plain'
----

statement ok
CREATE INDEX plain_n ON plain (n)

statement ok
CREATE INDEX ON plain (lower(title))

query name family rowsort
SELECT name, family FROM db_indexes WHERE table = 'plain'
----
{"family":"btree","name":"plain_n"}
{"family":"btree","name":"plain_lower_title_btree"}

statement ok
CREATE TABLE docs (title TEXT, body TEXT, meta JSONB, p GEOMETRY(Point, 4326), g GEOMETRY(Polygon), v VECTOR(3)) WITH (index: none)

statement ok
CREATE INDEX docs_title ON docs USING btree (title)

statement ok
CREATE INDEX docs_tier ON docs ((meta->>'tier'))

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

query name family rowsort
SELECT name, family FROM db_indexes WHERE table = 'docs'
----
{"family":"btree","name":"docs_title"}
{"family":"btree","name":"docs_tier"}
{"family":"gin","name":"docs_body"}
{"family":"gist","name":"docs_p"}
{"family":"geometry","name":"docs_g"}
{"family":"exact","name":"docs_v_exact"}
{"family":"quantized","name":"docs_v_quantized"}
{"family":"vamana","name":"docs_v_vamana"}

statement ok
CREATE TABLE hnswt (v VECTOR(3)) WITH (index: none)

statement ok
CREATE INDEX hnswt_v ON hnswt USING hnsw (v vector_cosine_ops)

query family
SELECT family FROM db_indexes WHERE name = 'hnswt_v'
----
{"family":"quantized"}

statement error unsupported: USING BRIN: the index families are btree, gin, gist, exact, quantized and vamana (docs/lang/INDEX_CONTRACT.md)
CREATE INDEX ON docs USING brin (title)

statement error unsupported: column type `NUMERIC` is not a type of this dialect (docs/lang/QL_CONTRACT.md §2.1 lists them)
CREATE TABLE bad (amount NUMERIC)

statement error engine: InvalidInput("scalar Text index value exceeds 1024 UTF-8 bytes")
params: ["xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"]
INSERT INTO notes (_key, title) VALUES ('long', $1)

statement ok
DROP INDEX plain_lower_title_btree

statement ok
params: ["xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"]
INSERT INTO plain (_key, title) VALUES ('long', $1)

statement error engine: InvalidInput("external key must contain 1..1024 UTF-8 bytes")
params: ["kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk"]
INSERT INTO plain (_key, title) VALUES ($1, 'x')

statement error engine: InvalidInput("nesting limit")
params: [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]
INSERT INTO notes (_key, meta) VALUES ('deep', $1)

statement ok
params: [{"tier": "gold", "tags": ["tea"]}]
INSERT INTO notes (_key, meta) VALUES ('doc', $1)

statement ok
INSERT INTO notes (_key, meta) VALUES ('str', '{"tier": "gold"}')

query _key meta rowsort
SELECT _key, meta FROM notes WHERE _key IN ('doc', 'str')
----
{"_key":"doc","meta":{"tags":["tea"],"tier":"gold"}}
{"_key":"str","meta":"{\"tier\": \"gold\"}"}

statement ok
DROP INDEX plain_n

statement ok
DROP TABLE plain

query u n s x
SELECT upper(title) AS u, length(title) AS n, substring(title, 1, 3) AS s, title || '!' AS x FROM notes WHERE _key = 'n1'
----
{"n":11,"s":"Tea","u":"TEA AT NOON","x":"Tea at noon!"}

query y c
SELECT EXTRACT(YEAR FROM written) AS y, to_char(written, 'YYYY-MM-DD HH24:MI:SS') AS c FROM notes WHERE _key = 'n1'
----
{"c":"2024-03-01 11:00:00","y":2024}

query d later
SELECT date_trunc('month', written) AS d, written + interval '1 day' AS later FROM notes WHERE _key = 'n1'
----
{"d":1709251200000000,"later":1709377200000000}

query error refused: `AT TIME ZONE` is Tier 3 -- QL_CONTRACT §4.2 and §5 deviation 8: a declared TIMESTAMPTZ is stored as UTC microseconds in an Int; there is no time-zone storage, only display conversion.
SELECT written AT TIME ZONE 'Europe/Berlin' AS t FROM notes WHERE _key = 'n1'
