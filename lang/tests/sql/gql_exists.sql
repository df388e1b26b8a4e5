# EXISTS subqueries of GQL as a user writes them: a name bound inside the body is not visible
# after it, and an EXISTS runs only once every outer name its body reads is bound, even a name
# read only in the body's MATCH WHERE.

statement ok
CREATE TABLE person (name TEXT)

statement ok
CREATE TABLE city (name TEXT)

statement ok
CREATE TABLE knows (src TEXT REFERENCES person, dst TEXT REFERENCES person)

statement ok
CREATE TABLE lives_in (src TEXT REFERENCES person, dst TEXT REFERENCES city)

statement ok
CREATE PROPERTY GRAPH g VERTEX TABLES (person, city) EDGE TABLES (knows SOURCE KEY (src) REFERENCES person DESTINATION KEY (dst) REFERENCES person, lives_in SOURCE KEY (src) REFERENCES person DESTINATION KEY (dst) REFERENCES city)

statement ok
INSERT INTO person (_key, name) VALUES ('a', 'ann'), ('b', 'bob'), ('c', 'cy')

statement ok
INSERT INTO city (_key, name) VALUES ('x', 'xville'), ('y', 'yton')

statement ok
INSERT INTO knows (src, dst) VALUES ('a', 'b'), ('b', 'c')

statement ok
INSERT INTO lives_in (src, dst) VALUES ('a', 'x'), ('b', 'x'), ('c', 'y')

query name rowsort
SELECT * FROM GRAPH_TABLE (g MATCH (a:person) WHERE EXISTS { MATCH (a)-[:knows]->(c) } RETURN a.name AS name)
----
{"name": "ann"}
{"name": "bob"}

# The body's names end with it.
query error variable `c` is not bound in this stage*
SELECT * FROM GRAPH_TABLE (g MATCH (a:person) WHERE EXISTS { MATCH (a)-[:knows]->(c) } RETURN c.name AS name)

query error variable `c` is not bound in this stage*
SELECT * FROM GRAPH_TABLE (g MATCH (a:person) RETURN EXISTS { MATCH (a)-[:knows]->(c) } AS knows, c.name AS name)

query error variable `c` is not bound in this stage*
SELECT * FROM GRAPH_TABLE (g MATCH (a:person) FILTER EXISTS { MATCH (a)-[:knows]->(c) } RETURN c._key AS k)

# `c` is read only in the body's MATCH WHERE: the EXISTS waits for the pattern that binds it.
query name
SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE a._key = 'a'), (c:city) WHERE EXISTS { MATCH (a)-[:lives_in]->(x) WHERE x._key = c._key } RETURN c.name AS name)
----
{"name": "xville"}

query name
SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE a._key = 'a') MATCH (c:city) WHERE EXISTS { MATCH (a)-[:lives_in]->(x) WHERE x.name = c.name } RETURN c.name AS name)
----
{"name": "xville"}

query name rowsort
SELECT * FROM GRAPH_TABLE (g MATCH (c:city), (a:person) WHERE EXISTS { MATCH (a)-[:lives_in]->(x) WHERE x._key = c._key } RETURN DISTINCT c.name AS name)
----
{"name": "xville"}
{"name": "yton"}
