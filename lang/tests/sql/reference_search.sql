# The reference's examples of text search, vector order and places (docs/lang/QL_CONTRACT.md
# §4.4 to §4.6, docs/lang/INDEX_CONTRACT.md): every statement here is quoted there.

statement ok
CREATE TABLE notes (title TEXT, body TEXT, place GEOMETRY(Point, 4326), emb VECTOR(3)) WITH (index: [title, place], bm25: [body])

statement ok
CREATE INDEX notes_emb ON notes USING exact (emb)

statement ok
INSERT INTO notes (_key, title, body, place, emb) VALUES ('n1', 'tea', 'green tea in the park', 'POINT(13.40 52.52)', '[1,0,0]'), ('n2', 'coffee', 'black coffee and green tea', 'POINT(13.45 52.50)', '[0.9,0.1,0]'), ('n3', 'walk', 'a long walk in the park', 'POINT(2.35 48.86)', '[0,1,0]'), ('n4', 'rain', 'rain all day', 'POINT(13.41 52.53)', '[0,0,1]')

query _key rowsort
SELECT _key FROM notes WHERE to_tsvector('simple', body) @@ to_tsquery('simple', 'green & tea')
----
{"_key":"n1"}
{"_key":"n2"}

query _key rowsort
SELECT _key FROM notes WHERE to_tsvector('simple', body) @@ to_tsquery('simple', 'walk | rain')
----
{"_key":"n3"}
{"_key":"n4"}

query _key rowsort
SELECT _key FROM notes WHERE search(body, 'grean')
----
{"_key":"n1"}
{"_key":"n2"}

query _key s
SELECT _key, search_score() AS s FROM notes WHERE search(body, 'park') ORDER BY search_score() DESC LIMIT 10
----
{"_key":"n1","s":1.0}
{"_key":"n3","s":1.0}

query _key
SELECT _key FROM notes WHERE to_tsvector('simple', body) @@ to_tsquery('simple', 'tea') ORDER BY bm25(body, 'tea') DESC LIMIT 10
----
{"_key":"n1"}
{"_key":"n2"}

query _key
SELECT _key FROM notes WHERE to_tsvector('simple', body) @@ to_tsquery('simple', 'tea') ORDER BY ts_rank(to_tsvector('simple', body), to_tsquery('simple', 'tea')) DESC LIMIT 10
----
{"_key":"n1"}
{"_key":"n2"}

query _key
SELECT _key FROM notes ORDER BY emb <-> '[1,0,0]' LIMIT 2
----
{"_key":"n1"}
{"_key":"n2"}

query _key d
SELECT _key, emb <=> '[1,0,0]' AS d FROM notes ORDER BY emb <=> '[1,0,0]' LIMIT 2
----
{"_key":"n1","d":0.0}
{"_key":"n2","d":0.006116265828075562}

query _key d
SELECT _key, emb <#> '[1,0,0]' AS d FROM notes ORDER BY emb <#> '[1,0,0]' LIMIT 2
----
{"_key":"n1","d":-1.0}
{"_key":"n2","d":-0.8999999761581421}

query _key rowsort
SELECT _key FROM notes WHERE ST_DWithin(place, ST_MakePoint(13.40, 52.52)::geography, 5000)
----
{"_key":"n1"}
{"_key":"n4"}
{"_key":"n2"}

query _key
SELECT _key FROM notes WHERE ST_DWithin(place, ST_MakePoint(13.40, 52.52)::geography, 5000) ORDER BY ST_Distance(place, ST_MakePoint(13.40, 52.52)::geography)
----
{"_key":"n1"}
{"_key":"n4"}
{"_key":"n2"}

query k m
SELECT * FROM GRAPH_TABLE (base MATCH (n:notes WHERE ST_DWithin(n.place, ST_MakePoint(13.40, 52.52)::geography, 5000)) RETURN n._key AS k, ST_Distance(n.place, ST_MakePoint(13.40, 52.52)::geography) AS m ORDER BY m)
----
{"k":"n1","m":0.0}
{"k":"n4","m":1303.4265334509626}
{"k":"n2","m":4059.2236940058046}

query _key rowsort
SELECT _key FROM notes WHERE place && ST_MakeEnvelope(13.0, 52.0, 14.0, 53.0, 4326)
----
{"_key":"n1"}
{"_key":"n4"}
{"_key":"n2"}

statement ok
CREATE TABLE zones (name TEXT, area GEOMETRY(Polygon))

statement ok
INSERT INTO zones (_key, name, area) VALUES ('berlin', 'Berlin', 'POLYGON((13.0 52.3, 13.8 52.3, 13.8 52.7, 13.0 52.7, 13.0 52.3))'), ('paris', 'Paris', 'POLYGON((2.2 48.8, 2.5 48.8, 2.5 48.9, 2.2 48.9, 2.2 48.8))')

query _key rowsort
SELECT _key FROM zones WHERE ST_Intersects(area, ST_GeomFromText('POLYGON((13 52, 14 52, 14 53, 13 53, 13 52))')::geography)
----
{"_key":"berlin"}

query _key rowsort
SELECT _key FROM zones WHERE ST_DWithin(area, ST_MakePoint(2.35, 48.86)::geography, 1000)
----
{"_key":"paris"}

query _key rowsort
SELECT _key FROM notes WHERE ST_Within(place, ST_MakeEnvelope(13.0, 52.0, 14.0, 53.0, 4326))
----
{"_key":"n1"}
{"_key":"n4"}
{"_key":"n2"}
