# A grouped GQL RETURN names its keys by a returned column's alias, as an outer SELECT does; a
# variable of the stage with that name comes first.

statement ok
CREATE TABLE post (n BIGINT)

statement ok
CREATE TABLE tag (label TEXT)

statement ok
CREATE TABLE tagged (src TEXT REFERENCES post, dst TEXT REFERENCES tag)

statement ok
CREATE PROPERTY GRAPH g VERTEX TABLES (post, tag) EDGE TABLES (tagged SOURCE KEY (src) REFERENCES post DESTINATION KEY (dst) REFERENCES tag)

statement ok
INSERT INTO post (_key, n) VALUES ('p1', 1), ('p2', 2), ('p3', 3)

statement ok
INSERT INTO tag (_key, label) VALUES ('sql', 'SQL'), ('gql', 'GQL')

statement ok
INSERT INTO tagged (src, dst) VALUES ('p1', 'sql'), ('p2', 'sql'), ('p3', 'sql'), ('p1', 'gql')

query tag c rowsort
SELECT * FROM GRAPH_TABLE (g MATCH (p:post)-[:tagged]->(t:tag) RETURN t._key AS tag, count(*) AS c GROUP BY tag)
----
{"tag": "gql", "c": 1}
{"tag": "sql", "c": 3}

query tag total
SELECT * FROM GRAPH_TABLE (g MATCH (p:post)-[:tagged]->(t:tag) RETURN t.label AS tag, sum(p.n) AS total GROUP BY tag ORDER BY tag)
----
{"tag": "GQL", "total": 1}
{"tag": "SQL", "total": 6}

# The alias and the expression it names are one key.
query tag c rowsort
SELECT * FROM GRAPH_TABLE (g MATCH (p:post)-[:tagged]->(t:tag) RETURN t._key AS tag, count(*) AS c GROUP BY tag, t._key)
----
{"tag": "gql", "c": 1}
{"tag": "sql", "c": 3}

# Through NEXT, and with the outer SELECT grouping the same way.
query tag c rowsort
SELECT * FROM GRAPH_TABLE (g MATCH (p:post)-[:tagged]->(t:tag) RETURN t._key AS k NEXT RETURN k AS tag, count(*) AS c GROUP BY tag)
----
{"tag": "gql", "c": 1}
{"tag": "sql", "c": 3}

query tag c rowsort
SELECT tag, count(*) AS c FROM GRAPH_TABLE (g MATCH (p:post)-[:tagged]->(t:tag) RETURN t._key AS tag) GROUP BY tag
----
{"tag": "gql", "c": 1}
{"tag": "sql", "c": 3}

# A key holding an aggregate is refused by the name it was written as.
query error unsupported: GROUP BY c: a grouping key holds no aggregate
SELECT * FROM GRAPH_TABLE (g MATCH (p:post)-[:tagged]->(t:tag) RETURN t._key AS tag, count(*) AS c GROUP BY c)

# A bound variable of the name is the key, before the alias.
query error variable `p` must appear in GROUP BY or be used inside an aggregate*
SELECT * FROM GRAPH_TABLE (g MATCH (p:post)-[:tagged]->(t:tag) RETURN p.n AS t, count(*) AS c GROUP BY t)

query error variable `nothing` is not bound in this stage*
SELECT * FROM GRAPH_TABLE (g MATCH (p:post)-[:tagged]->(t:tag) RETURN t._key AS tag, count(*) AS c GROUP BY nothing)
