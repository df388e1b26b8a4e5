# Every refusal that advises a form, next to that form run in the same position: the refusal
# first, then the statement its advice names, which is accepted. The refusal tables' rows and the
# message texts that say what to write each have a pair here.

statement ok
CREATE TABLE person (name TEXT, age BIGINT, bio TEXT, loc GEOMETRY(Point, 4326), doc JSONB, emb VECTOR(3)) WITH (index: [age, loc])

statement ok
CREATE INDEX person_bio ON person USING gin (to_tsvector('simple', bio))

statement ok
CREATE INDEX person_emb ON person USING exact (emb)

statement ok
CREATE TABLE city (name TEXT)

statement ok
CREATE TABLE knows (src TEXT REFERENCES person, dst TEXT REFERENCES person, w BIGINT, PRIMARY KEY (src, dst))

statement ok
CREATE PROPERTY GRAPH g VERTEX TABLES (person, city) EDGE TABLES (knows SOURCE KEY (src) REFERENCES person DESTINATION KEY (dst) REFERENCES person)

statement ok
params: [{"tier": "gold"}, {"tier": "free"}]
INSERT INTO person (_key, name, age, bio, loc, doc, emb) VALUES ('a', 'ann', 1, 'likes graphs and tea', 'POINT(10 20)', $1, '[1,0,0]'), ('b', 'bob', 2, 'tea only', 'POINT(10.01 20)', $2, '[0,1,0]'), ('c', 'cy', 3, 'graphs', 'POINT(-5 -5)', NULL, '[0,0,1]')

statement ok
INSERT INTO city (_key, name) VALUES ('x', 'xville')

statement ok
INSERT INTO knows (src, dst, w) VALUES ('a', 'b', 2), ('b', 'c', 3), ('c', 'a', 4)

# ---- The SQL refusal table. ----

# `->` and `->>` in a select list: `->>` in an expression index and a WHERE equality over it.
query error refused: `->` is Tier 2 -- QL_CONTRACT §4.1: `->` returns the JSON VALUE at a member*
SELECT doc->'tier' FROM person

query error refused: `->>` is Tier 2 -- QL_CONTRACT §4.1: `col->>'m'` compiles in exactly TWO positions*
SELECT doc->>'tier' AS tier FROM person

statement ok
CREATE INDEX person_tier ON person ((doc->>'tier'))

query _key
SELECT _key FROM person WHERE doc->>'tier' = 'gold'
----
{"_key": "a"}

# `&&` outside a WHERE: a WHERE `geom && <shape>` over a spatially indexed column.
query error refused: `&&` is Tier 2 -- QL_CONTRACT §4.4: `&&` is Tier 1 in ONE position*
SELECT loc && ST_MakeEnvelope(9, 19, 11, 21, 4326) AS inside FROM person

query _key rowsort
SELECT _key FROM person WHERE loc && ST_MakeEnvelope(9, 19, 11, 21, 4326)
----
{"_key": "a"}
{"_key": "b"}

# ALL SHORTEST: ANY SHORTEST inside a GQL body.
query error refused: `ALL SHORTEST` is Tier 2 -- QL_CONTRACT §4.3: a path selector stands inside a GQL body, `GRAPH_TABLE (g MATCH ... RETURN ...)`, where ANY SHORTEST is built and ALL SHORTEST is a P1 construct.
SELECT * FROM person WHERE ALL SHORTEST

query n
SELECT * FROM GRAPH_TABLE (g MATCH p = ANY SHORTEST (a:person WHERE a._key = 'a')-[:knows]->{1,3}(b:person WHERE b._key = 'c') RETURN PATH_LENGTH(p) AS n)
----
{"n": 2}

# SIMPLE: WALK, TRAIL or ACYCLIC.
query error refused: `SIMPLE` is Tier 2 -- QL_CONTRACT §4.3: a path mode stands inside a GQL body, `GRAPH_TABLE (g MATCH ... RETURN ...)`, where WALK, TRAIL and ACYCLIC are built and SIMPLE is a P1 construct.
SELECT simple FROM person

query b rowsort
SELECT * FROM GRAPH_TABLE (g MATCH TRAIL (a:person WHERE a._key = 'a')-[:knows]->{1,3}(b) RETURN b._key AS b)
----
{"b": "b"}
{"b": "c"}
{"b": "a"}

# The path accumulators: SUM, EXP(SUM(LN(x))), MIN, MAX and AVG over a group variable in a LET.
query error refused: `PATH_SUM` is Tier 3 -- QL_CONTRACT §4.3*
SELECT PATH_SUM(age) FROM person

query error refused: `PATH_PRODUCT` is Tier 3 -- QL_CONTRACT §4.3*
SELECT PATH_PRODUCT(age) FROM person

query error refused: `PATH_MIN` is Tier 3 -- QL_CONTRACT §4.3*
SELECT PATH_MIN(age) FROM person

query error refused: `PATH_MAX` is Tier 3 -- QL_CONTRACT §4.3*
SELECT PATH_MAX(age) FROM person

query error refused: `PATH_AVG` is Tier 3 -- QL_CONTRACT §4.3*
SELECT PATH_AVG(age) FROM person

query b total product lo hi mean
SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE a._key = 'a')-[e:knows]->{2}(b) LET total = SUM(e.w), product = EXP(SUM(LN(e.w))), lo = MIN(e.w), hi = MAX(e.w), mean = AVG(e.w) RETURN b._key AS b, total AS total, product AS product, lo AS lo, hi AS hi, mean AS mean)
----
{"b": "c", "total": 5, "product": 6.0, "lo": 2, "hi": 3, "mean": 2.5}

# VERTEX_ID and EDGE_ID: ELEMENT_ID.
query error refused: `VERTEX_ID` is Tier 3 -- QL_CONTRACT §4.3*
SELECT VERTEX_ID(name) FROM person

query error refused: `EDGE_ID` is Tier 3 -- QL_CONTRACT §4.3*
SELECT EDGE_ID(name) FROM person

query known
SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE a._key = 'a')-[e:knows]->(b) RETURN ELEMENT_ID(a) IS NOT NULL AND ELEMENT_ID(e) IS NOT NULL AS known)
----
{"known": true}

# The catalog relations that are not built, and the ones provided instead.
query error refused: `PG_PROC` is Tier 3 -- QL_CONTRACT §2 (catalog): z7 has no function catalog -- the §4.1/§4.2 functions are compiled by the SQL compiler, not registered rows, so there is nothing to list. Provided instead: pg_class, pg_attribute, pg_type, pg_namespace, pg_index, pg_indexes, pg_constraint, pg_tables, pg_description.
SELECT * FROM pg_proc

query relname
SELECT relname FROM pg_class WHERE relname = 'city'
----
{"relname": "city"}

query attname
SELECT attname FROM pg_attribute WHERE attname = 'bio'
----
{"attname": "bio"}

query typname
SELECT typname FROM pg_type WHERE typname = 'bool'
----
{"typname": "bool"}

query nspname
SELECT nspname FROM pg_namespace WHERE nspname = 'public'
----
{"nspname": "public"}

query indnatts
SELECT indnatts FROM pg_index LIMIT 1
----
{"indnatts": 1}

query indexname
SELECT indexname FROM pg_indexes WHERE indexname = 'person_bio'
----
{"indexname": "person_bio"}

query conname
SELECT conname FROM pg_constraint WHERE conname = 'city_pkey'
----
{"conname": "city_pkey"}

query tablename
SELECT tablename FROM pg_tables WHERE tablename = 'city'
----
{"tablename": "city"}

query description
SELECT description FROM pg_description
----

query error refused: `PG_SETTINGS` is Tier 3 -- QL_CONTRACT §2 (catalog): z7 has no GUC table. A connection is a process here; the client settings a driver sends are accepted as notices and each answers `SHOW <name>` from a constant.
SELECT * FROM pg_settings

query search_path
SHOW search_path
----
{"search_path": "\"$user\", public"}

query error refused: `PG_DATABASE` is Tier 3 -- QL_CONTRACT §2 (catalog): z7 is one database per file and there is no cluster to list. `SELECT current_database()` names this one.
SELECT * FROM pg_database

query current_database
SELECT current_database()
----
{"current_database": "zorvial"}

query error refused: `PG_AM` is Tier 3 -- QL_CONTRACT §2 (catalog): an index family is one of a closed set in the collection catalog, not an access-method row. `db_indexes` and `pg_indexes` name the family of each index.
SELECT * FROM pg_am

query family
SELECT family FROM db_indexes WHERE name = 'person_bio'
----
{"family": "gin"}

# ---- The GQL refusal table. ----

# search() inside a GQL body: @@ through the text index, bm25() to rank.
query error refused: `search()` is Tier 2 -- GQL profile P1*
SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE search(a.bio, 'tea')) RETURN a._key AS k)

query k ranked rowsort
SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE to_tsvector('simple', a.bio) @@ to_tsquery('simple', 'tea')) RETURN a._key AS k, bm25(a.bio, 'tea') > 0 AS ranked)
----
{"k": "a", "ranked": true}
{"k": "b", "ranked": true}

# The label wildcard: no label.
query error refused: `label wildcard` is Tier 2 -- GQL profile P1*
SELECT * FROM GRAPH_TABLE (g MATCH (a:% WHERE a._key = 'a') RETURN a._key AS k)

query k
SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE a._key = 'a')-[:knows]->(b) RETURN b._key AS k)
----
{"k": "b"}

# Label conjunction and negation: a name or an alternation.
query error refused: `label conjunction` is Tier 2 -- GQL profile P1*
SELECT * FROM GRAPH_TABLE (g MATCH (a:person&city WHERE a._key = 'a') RETURN a._key AS k)

query error refused: `label negation` is Tier 2 -- GQL profile P1*
SELECT * FROM GRAPH_TABLE (g MATCH (a:!city WHERE a._key = 'a') RETURN a._key AS k)

query k
SELECT * FROM GRAPH_TABLE (g MATCH (a:person|city WHERE a._key = 'a') RETURN a._key AS k)
----
{"k": "a"}

# The OPTIONAL block: OPTIONAL MATCH of several patterns.
query error refused: `OPTIONAL block` is Tier 2 -- GQL profile P1*
SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE a._key = 'a') OPTIONAL { MATCH (a)-[:knows]->(b) } RETURN a._key AS a)

query a c
SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE a._key = 'a') OPTIONAL MATCH (a)-[:knows]->(b), (b)-[:knows]->(c) RETURN a._key AS a, c._key AS c)
----
{"a": "a", "c": "c"}

# OPTIONAL CALL, and NEXT inside a CALL: CALL, with the stages after it.
query error refused: `OPTIONAL CALL` is Tier 2 -- GQL profile P1*
SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE a._key = 'a') OPTIONAL CALL (a) { MATCH (a)-[:knows]->(b) RETURN b._key AS b } RETURN a._key AS a)

query error refused: `NEXT inside CALL` is Tier 2 -- GQL profile P1*
SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE a._key = 'a') CALL (a) { MATCH (a)-[:knows]->(b) RETURN b AS b NEXT MATCH (b)-[:knows]->(c) RETURN c._key AS c } RETURN a._key AS a)

query c a
SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE a._key = 'a') CALL (a) { MATCH (a)-[:knows]->(b) RETURN b AS b } RETURN b AS b NEXT MATCH (b)-[:knows]->(c) RETURN c._key AS c, 'a' AS a)
----
{"a": "a", "c": "c"}

# COLUMNS: RETURN.
query error refused: `COLUMNS` is Tier 3 -- GQL profile, not adopted: the SQL/PGQ GRAPH_TABLE ... COLUMNS (...) body is removed, with no compatibility alias (owner decision, docs/lang/GQL_PROFILE_DESIGN.md). GRAPH_TABLE takes a GQL body: write RETURN ... instead of COLUMNS (...).
SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE a._key = 'a') COLUMNS (a._key AS k))

query k
SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE a._key = 'a') RETURN a._key AS k)
----
{"k": "a"}

# A selector with a path mode: one or the other.
query error refused: `selector with a path mode` is Tier 2 -- GQL profile P1*
SELECT * FROM GRAPH_TABLE (g MATCH ANY SHORTEST TRAIL (a:person WHERE a._key = 'a')-[:knows]->{1,3}(b:person WHERE b._key = 'c') RETURN b._key AS b)

query b
SELECT * FROM GRAPH_TABLE (g MATCH ANY SHORTEST (a:person WHERE a._key = 'a')-[:knows]->{1,3}(b:person WHERE b._key = 'c') RETURN b._key AS b)
----
{"b": "c"}

# ---- Message texts that say what to write. ----

# ST_Distance over geometry, in ORDER BY and in a select list: ORDER BY it over geography, and a
# GRAPH_TABLE RETURN for the metres as a value.
statement error unsupported: ST_Distance needs geography here.*
SELECT _key FROM person ORDER BY ST_Distance(loc, ST_MakePoint(10, 20)) LIMIT 2

query error unsupported: function `ST_DISTANCE` is not in QL_CONTRACT §4.1 or §4.2; ORDER BY ST_Distance(geom, ST_MakePoint(lon, lat)::geography) ranks rows by metres, and a GRAPH_TABLE RETURN answers the metres as a value*
SELECT _key, ST_Distance(loc, ST_MakePoint(10, 20)::geography) AS metres FROM person

query _key
SELECT _key FROM person ORDER BY ST_Distance(loc, ST_MakePoint(10, 20)::geography) LIMIT 2
----
{"_key": "a"}
{"_key": "b"}

query k metres
SELECT * FROM GRAPH_TABLE (base MATCH (n:person WHERE ST_DWithin(n.loc, ST_MakePoint(10, 20)::geography, 5000)) RETURN n._key AS k, ST_Distance(n.loc, ST_MakePoint(10, 20)::geography) AS metres ORDER BY metres)
----
{"k": "a", "metres": 0.0}
{"k": "b", "metres": 1046.4708629432246}

# `<->` to a point over geometry: the point as geography.
query error unsupported: `<->` to a point needs geography here.*
SELECT _key FROM person ORDER BY loc <-> ST_MakePoint(10, 20) LIMIT 1

query _key
SELECT _key FROM person ORDER BY loc <-> ST_MakePoint(10, 20)::geography LIMIT 1
----
{"_key": "a"}

# Point predicates that a Point column does not answer: ST_Within an envelope, ST_DWithin.
query error unsupported: Intersects on a Point column: a Point column answers ST_Within(col, ST_MakeEnvelope(...)) and ST_DWithin(col, ST_MakePoint(lon, lat)::geography, metres)
SELECT _key FROM person WHERE ST_Intersects(loc, ST_MakePoint(10, 20)::geography)

query error unsupported: ST_DWithin on a Point column takes a point: write ST_DWithin(col, ST_MakePoint(lon, lat)::geography, metres)
SELECT _key FROM person WHERE ST_DWithin(loc, ST_GeomFromText('LINESTRING(0 0, 1 1)')::geography, 5)

query _key rowsort
SELECT _key FROM person WHERE ST_Within(loc, ST_MakeEnvelope(9, 19, 11, 21, 4326))
----
{"_key": "a"}
{"_key": "b"}

query _key rowsort
SELECT _key FROM person WHERE ST_DWithin(loc, ST_MakePoint(10, 20)::geography, 5000)
----
{"_key": "a"}
{"_key": "b"}

# A label scan with a predicate no index answers: the index it names, a start from a key, and
# the FILTER form.
query error unsupported: a label scan of `person` with a predicate on `name`: no index answers it, and a scan that reads every row to test it is refused (GQL profile Q5, QL_CONTRACT §6). CREATE INDEX ON person USING btree (name) answers it; or start the pattern from a key (`_key = ...`) or from a bound variable; or, to scan on purpose, test it after the pattern with FILTER (`MATCH (n IS site) FILTER n.rating > 4` reads every row of the label and is budgeted, design §2.6)
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n.name = 'bob') RETURN n._key AS k)

query k
SELECT * FROM GRAPH_TABLE (g MATCH (n IS person) FILTER n.name = 'bob' RETURN n._key AS k)
----
{"k": "b"}

statement ok
CREATE INDEX ON person USING btree (name)

query k
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n.name = 'bob') RETURN n._key AS k)
----
{"k": "b"}

# On `_key` no index can be made: the pattern starts from `_key = ...`, or FILTER tests it.
query error unsupported: a label scan of `person` with a predicate on `_key`: no index answers it, and a scan that reads every row to test it is refused (GQL profile Q5, QL_CONTRACT §6). `_key` takes no index, and a pattern reads it only as `_key = ...`; or start the pattern from a key (`_key = ...`) or from a bound variable; or, to scan on purpose, test it after the pattern with FILTER (`MATCH (n IS site) FILTER n.rating > 4` reads every row of the label and is budgeted, design §2.6)
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key > 'a') RETURN n._key AS k)

statement error engine: no column `_key` in this collection
CREATE INDEX ON person USING btree (_key)

query k rowsort
SELECT * FROM GRAPH_TABLE (g MATCH (n IS person) FILTER n._key > 'a' RETURN n._key AS k)
----
{"k": "b"}
{"k": "c"}

# ORDER BY _key: ORDER BY _id, or a key declared as a column.
query error unsupported: ORDER BY _key: the key takes no index*
SELECT _key FROM person ORDER BY _key LIMIT 2

query _key
SELECT _key FROM person ORDER BY _id LIMIT 2
----
{"_key": "a"}
{"_key": "b"}

statement ok
CREATE TABLE tag (k TEXT PRIMARY KEY, label TEXT)

statement ok
INSERT INTO tag (k, label) VALUES ('z', 'last'), ('m', 'middle')

query k
SELECT k FROM tag ORDER BY k LIMIT 2
----
{"k": "m"}
{"k": "z"}

# A BM25 order ascending: DESC.
query error unsupported: ORDER BY ts_rank_cd(...) ASC: a BM25 order ranks best-first and has no ascending form; write DESC
SELECT _key FROM person ORDER BY BM25(bio, 'tea') ASC

query _key
SELECT _key FROM person ORDER BY BM25(bio, 'tea') DESC LIMIT 1
----
{"_key": "b"}

# A tsquery that mixes `&` and `|`, or a `!` inside a larger one: SQL's own OR, `!term` alone.
query error refused: `tsquery & |` is Tier 2 -- QL_CONTRACT §4.6: a tsquery that mixes `&` and `|` is a boolean TREE inside one index's postings; the Tier-1 tsquery is one operator, and a union ACROSS predicates is written with SQL's own OR.
SELECT _key FROM person WHERE to_tsvector('simple', bio) @@ to_tsquery('simple', 'tea & only | graphs')

query _key rowsort
SELECT _key FROM person WHERE to_tsvector('simple', bio) @@ to_tsquery('simple', 'tea & only') OR to_tsvector('simple', bio) @@ to_tsquery('simple', 'graphs')
----
{"_key": "a"}
{"_key": "b"}
{"_key": "c"}

query error refused: `tsquery !` is Tier 2 -- QL_CONTRACT §4.6: a tsquery `!` inside a larger tsquery is a boolean TREE over one index's postings; the Tier-1 spelling is `!term` alone, which is NOT over the text set.
SELECT _key FROM person WHERE to_tsvector('simple', bio) @@ to_tsquery('simple', 'tea & !only')

query _key rowsort
SELECT _key FROM person WHERE to_tsvector('simple', bio) @@ to_tsquery('simple', '!only')
----
{"_key": "a"}
{"_key": "c"}

# A distance operator in a tsquery: a quoted phrase.
query error refused: `tsquery <->` is Tier 2 -- QL_CONTRACT §4.6: a tsquery distance operator is a positional constraint; the Tier-1 phrase atomic is a quoted phrase.
SELECT _key FROM person WHERE to_tsvector('simple', bio) @@ to_tsquery('simple', 'tea <-> only')

query _key
SELECT _key FROM person WHERE to_tsvector('simple', bio) @@ to_tsquery('simple', '"tea only"')
----
{"_key": "b"}

# ALTER TABLE IF EXISTS: ALTER TABLE.
statement error unsupported: ALTER TABLE IF EXISTS: an ALTER TABLE names a table that exists and there is no catalog probe that makes the rewrite conditional; write ALTER TABLE without IF EXISTS
ALTER TABLE IF EXISTS city ADD COLUMN size INT

statement ok
ALTER TABLE city ADD COLUMN size INT

# An INSERT without `_key` whose first column is not TEXT: name `_key`.
statement error unsupported: INSERT INTO person names no `_key` and its first column `age` is not TEXT: a row's key is a string, so either name `_key` or put the TEXT PRIMARY KEY first
INSERT INTO person (age, name) VALUES (9, 'dee')

statement ok
INSERT INTO person (_key, age, name) VALUES ('d', 9, 'dee')

# A node returned to SQL: its key or its ELEMENT_ID.
query error `n` is a node, which SQL cannot represent; return `n._key` or `ELEMENT_ID(n)` (SQLSTATE 42804)
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN n AS n)

query k
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN n._key AS k)
----
{"k": "a"}

# EXPLAIN of a DROP TABLE through the C interface's EXPLAIN call: described, not run.
explain
EXPLAIN DROP TABLE tag
----
*

query n
SELECT count(*) AS n FROM tag
----
{"n": 2}
