# The reference's examples of GRAPH_TABLE (docs/lang/GQL_PROFILE.md): every statement here is
# quoted there.

statement ok
CREATE TABLE person (name TEXT, age INT) WITH (index: [name])

statement ok
CREATE TABLE tag (label TEXT)

statement ok
CREATE TABLE knows (src TEXT REFERENCES person, dst TEXT REFERENCES person, since INT, PRIMARY KEY (src, dst))

statement ok
CREATE TABLE tagged (src TEXT REFERENCES person, dst TEXT REFERENCES tag)

statement ok
CREATE PROPERTY GRAPH g VERTEX TABLES (person, tag) EDGE TABLES (knows SOURCE KEY (src) REFERENCES person DESTINATION KEY (dst) REFERENCES person, tagged SOURCE KEY (src) REFERENCES person DESTINATION KEY (dst) REFERENCES tag)

statement ok
INSERT INTO person (_key, name, age) VALUES ('a', 'ann', 31), ('b', 'bob', 42), ('c', 'cy', 27), ('d', 'di', 35)

statement ok
INSERT INTO tag (_key, label) VALUES ('t1', 'tea'), ('t2', 'maps')

statement ok
INSERT INTO knows (src, dst, since) VALUES ('a', 'b', 2010), ('b', 'c', 2015), ('c', 'd', 2020), ('a', 'c', 2018)

statement ok
INSERT INTO tagged (src, dst) VALUES ('a', 't1'), ('b', 't1'), ('c', 't2')

query who friend rowsort
SELECT * FROM GRAPH_TABLE (g MATCH (p:person WHERE p._key = 'a')-[:knows]->(f) RETURN p.name AS who, f.name AS friend)
----
{"friend":"bob","who":"ann"}
{"friend":"cy","who":"ann"}

query k rowsort
SELECT * FROM GRAPH_TABLE (g MATCH (p:person WHERE p._key = 'a')-[:knows]->{1,2}(f) RETURN DISTINCT f._key AS k)
----
{"k":"c"}
{"k":"b"}
{"k":"d"}

query label n rowsort
SELECT * FROM GRAPH_TABLE (g MATCH (p:person)-[:tagged]->(t:tag) RETURN t.label AS label, COUNT(*) AS n)
----
{"label":"tea","n":2}
{"label":"maps","n":1}

query k hops
SELECT * FROM GRAPH_TABLE (g MATCH p = ANY SHORTEST (a:person WHERE a._key = 'a')-[:knows]->{1,3}(b WHERE b._key = 'd') RETURN b._key AS k, PATH_LENGTH(p) AS hops)
----
{"hops":2,"k":"d"}

query k rowsort
SELECT * FROM GRAPH_TABLE (g MATCH TRAIL (a:person WHERE a._key = 'a')-[:knows]->+(b) RETURN DISTINCT b._key AS k)
----
{"k":"d"}
{"k":"c"}
{"k":"b"}

query k since
SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE a._key = 'a')-[e:knows]->(b) RETURN b._key AS k, e.since AS since ORDER BY since DESC LIMIT 1)
----
{"k":"c","since":2018}

query k rowsort
SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE a._key = 'a')-[:knows]->(b) RETURN b AS b NEXT MATCH (b)-[:knows]->(c) RETURN c._key AS k)
----
{"k":"c"}
{"k":"d"}

query k rowsort
SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE a._key = 'a')-[:knows]->(b) RETURN b._key AS k UNION MATCH (a:person WHERE a._key = 'b')-[:knows]->(b) RETURN b._key AS k)
----
{"k":"b"}
{"k":"c"}

query k rowsort
SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE a._key = 'a')-[:knows]->(b) FILTER EXISTS { MATCH (b)-[:tagged]->(t) } RETURN b._key AS k)
----
{"k":"b"}
{"k":"c"}

query k
SELECT k FROM GRAPH_TABLE (g MATCH (a:person WHERE a._key = 'a')-[:knows]->(b) RETURN b._key AS k, b.age AS age) WHERE age > 30
----
{"k":"b"}

query error unsupported: a label scan of `person` with a predicate on `age`: no index answers it*
SELECT * FROM GRAPH_TABLE (g MATCH (p:person WHERE p.age > 30) RETURN p._key AS k)

query k rowsort
SELECT * FROM GRAPH_TABLE (g MATCH (p:person) FILTER p.age > 30 RETURN p._key AS k)
----
{"k":"a"}
{"k":"b"}
{"k":"d"}

query label n rowsort
SELECT label, count(*) AS n FROM GRAPH_TABLE (g MATCH (p:person)-[:tagged]->(t:tag) RETURN t.label AS label) GROUP BY label
----
{"label":"tea","n":2}
{"label":"maps","n":1}

query k label
SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE a._key = 'c') OPTIONAL MATCH (a)-[:tagged]->(t) RETURN a._key AS k, t.label AS label)
----
{"k":"c","label":"maps"}

query error refused: `ALL SHORTEST` is Tier 2 -- GQL profile P1: ALL SHORTEST is a P1 construct, after the P0 release.
SELECT * FROM GRAPH_TABLE (g MATCH ALL SHORTEST (a:person WHERE a._key = 'a')-[:knows]->{1,3}(b) RETURN b._key AS k)
