# GQL patterns and statements through GRAPH_TABLE over a small person/city graph: knows
# edges a->b, b->c, c->a, a->c and the self-loop d->d; lives_in a->x, b->x, c->y.

include fixtures/person_graph.sql

# Patterns: directions, edge types, edge WHERE, chains, self-loops, shared variables.
query a b rowsort
SELECT * FROM GRAPH_TABLE (g MATCH (a:person)-[:knows]->(b) RETURN a.name AS a, b.name AS b)
----
{"a":"ann","b":"bob"}
{"a":"ann","b":"cy"}
{"a":"bob","b":"cy"}
{"a":"cy","b":"ann"}
{"a":"di","b":"di"}

query a b rowsort
SELECT * FROM GRAPH_TABLE (g MATCH (a:person)<-[:knows]-(b) RETURN a.name AS a, b.name AS b)
----
{"a":"ann","b":"cy"}
{"a":"bob","b":"ann"}
{"a":"cy","b":"ann"}
{"a":"cy","b":"bob"}
{"a":"di","b":"di"}

query b rowsort
SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE a._key = 'a')-[:knows]-(b) RETURN b.name AS b)
----
{"b":"bob"}
{"b":"cy"}
{"b":"cy"}

query b rowsort
SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE a._key = 'a')-[]-(b) RETURN b.name AS b)
----
{"b":"bob"}
{"b":"cy"}
{"b":"xville"}
{"b":"cy"}

query a b s rowsort
SELECT * FROM GRAPH_TABLE (g MATCH (a:person)-[e:knows WHERE e.since > 2001]->(b) RETURN a.name AS a, b.name AS b, e.since AS s)
----
{"a":"ann","b":"cy","s":2003}
{"a":"cy","b":"ann","s":2002}
{"a":"di","b":"di","s":2004}

query a c rowsort
SELECT * FROM GRAPH_TABLE (g MATCH (a:person)-[:knows]->(b)-[:knows]->(c) RETURN a.name AS a, c.name AS c)
----
{"a":"ann","c":"cy"}
{"a":"ann","c":"ann"}
{"a":"bob","c":"ann"}
{"a":"cy","c":"bob"}
{"a":"cy","c":"cy"}
{"a":"di","c":"di"}

query a c rowsort
SELECT * FROM GRAPH_TABLE (g MATCH (a:person)-[:knows]->(b)-[:lives_in]->(c:city) RETURN a.name AS a, c.name AS c)
----
{"a":"ann","c":"xville"}
{"a":"ann","c":"yton"}
{"a":"bob","c":"yton"}
{"a":"cy","c":"xville"}

query a
SELECT * FROM GRAPH_TABLE (g MATCH (a:person)-[:knows]->(a) RETURN a.name AS a)
----
{"a":"di"}

query a b rowsort
SELECT * FROM GRAPH_TABLE (g MATCH (a:person)-[:knows|lives_in]->(b) RETURN a.name AS a, b.name AS b)
----
{"a":"ann","b":"bob"}
{"a":"ann","b":"cy"}
{"a":"ann","b":"xville"}
{"a":"bob","b":"cy"}
{"a":"bob","b":"xville"}
{"a":"cy","b":"ann"}
{"a":"cy","b":"yton"}
{"a":"di","b":"di"}

query a b c
SELECT * FROM GRAPH_TABLE (g MATCH (a:person)-[:lives_in]->(c), (b:person)-[:lives_in]->(c) WHERE a._key < b._key RETURN a.name AS a, b.name AS b, c.name AS c)
----
{"a":"ann","b":"bob","c":"xville"}

query a rowsort
SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE a.age >= 2) RETURN a.name AS a)
----
{"a":"bob"}
{"a":"cy"}
{"a":"di"}

# An edge type never written matches nothing.
query a
SELECT * FROM GRAPH_TABLE (g MATCH (a:person)-[:likes]->(b) RETURN a.name AS a)
----

# OPTIONAL MATCH keeps a row whose pattern matches nothing, with NULLs.
query a c rowsort
SELECT * FROM GRAPH_TABLE (g MATCH (a:person) OPTIONAL MATCH (a)-[:lives_in]->(c) RETURN a.name AS a, c.name AS c)
----
{"a":"ann","c":"xville"}
{"a":"bob","c":"xville"}
{"a":"cy","c":"yton"}
{"a":"di","c":null}

query a b rowsort
SELECT * FROM GRAPH_TABLE (g MATCH (a:person) OPTIONAL MATCH (a)-[:knows]->(b WHERE b.age > 2) RETURN a.name AS a, b.name AS b)
----
{"a":"ann","b":"cy"}
{"a":"bob","b":"cy"}
{"a":"cy","b":null}
{"a":"di","b":"di"}

# EXISTS and NOT EXISTS, in a FILTER and as a value.
query a rowsort
SELECT * FROM GRAPH_TABLE (g MATCH (a:person) FILTER EXISTS { MATCH (a)-[:lives_in]->(c) } RETURN a.name AS a)
----
{"a":"ann"}
{"a":"bob"}
{"a":"cy"}

query a
SELECT * FROM GRAPH_TABLE (g MATCH (a:person) FILTER NOT EXISTS { MATCH (a)-[:knows]->(b) } RETURN a.name AS a)
----

query a x rowsort
SELECT * FROM GRAPH_TABLE (g MATCH (a:person) RETURN a.name AS a, EXISTS { MATCH (a)<-[:knows]-(b) } AS x)
----
{"a":"ann","x":true}
{"a":"bob","x":true}
{"a":"cy","x":true}
{"a":"di","x":true}

# LET, FILTER and FOR.
query a s rowsort
SELECT * FROM GRAPH_TABLE (g MATCH (a:person) LET s = a.age * 10 FILTER s > 15 RETURN a.name AS a, s AS s)
----
{"a":"bob","s":20}
{"a":"cy","s":30}
{"a":"di","s":40}

query x rowsort
SELECT * FROM GRAPH_TABLE (g FOR x IN [1, 2, 3] RETURN x AS x)
----
{"x":1}
{"x":2}
{"x":3}

query a x rowsort
SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE a._key = 'a') FOR x IN [1, 2] RETURN a.name AS a, x AS x)
----
{"a":"ann","x":1}
{"a":"ann","x":2}

query x rowsort
params: [["p", "q"]]
SELECT * FROM GRAPH_TABLE (g FOR x IN $1 RETURN x AS x)
----
{"x":"p"}
{"x":"q"}

# CALL runs its body per row of the variables it imports.
query a k rowsort
SELECT * FROM GRAPH_TABLE (g MATCH (a:person) CALL (a) { MATCH (a)-[:knows]->(b) RETURN COUNT(*) AS k } RETURN a.name AS a, k AS k)
----
{"a":"ann","k":2}
{"a":"bob","k":1}
{"a":"cy","k":1}
{"a":"di","k":1}

query a b rowsort
SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE a._key = 'a') CALL (a) { MATCH (a)-[:knows]->(b) RETURN b.name AS b } RETURN a.name AS a, b AS b)
----
{"a":"ann","b":"bob"}
{"a":"ann","b":"cy"}

# RETURN: grouping, aggregates, DISTINCT, ordering and paging.
query a n rowsort
SELECT * FROM GRAPH_TABLE (g MATCH (a:person)-[:knows]->(b) RETURN a.name AS a, COUNT(*) AS n)
----
{"a":"ann","n":2}
{"a":"bob","n":1}
{"a":"cy","n":1}
{"a":"di","n":1}

query a rowsort
SELECT * FROM GRAPH_TABLE (g MATCH (a:person)-[:knows]->(b) RETURN DISTINCT a.name AS a)
----
{"a":"ann"}
{"a":"bob"}
{"a":"cy"}
{"a":"di"}

query n
SELECT * FROM GRAPH_TABLE (g MATCH (a:person) RETURN a.name AS n ORDER BY a.age DESC OFFSET 1 LIMIT 2)
----
{"n":"cy"}
{"n":"bob"}

query n
params: [2]
SELECT * FROM GRAPH_TABLE (g MATCH (a:person) RETURN a.name AS n ORDER BY a.age DESC LIMIT $1)
----
{"n":"di"}
{"n":"cy"}

query name
SELECT * FROM GRAPH_TABLE (g MATCH (n:person) RETURN n.name AS name ORDER BY n.score DESC)
----
{"name":"cy"}
{"name":"di"}
{"name":"bob"}
{"name":"ann"}

query n t
SELECT * FROM GRAPH_TABLE (g MATCH (a:person)-[:knows]->(b) RETURN COUNT(*) AS n, SUM(b.age) AS t)
----
{"n":5,"t":13}

# Two columns of one name: one member, the later value.
query x x
SELECT * FROM GRAPH_TABLE (g MATCH (a:person) RETURN a.name AS x, a.age AS x ORDER BY a.age LIMIT 1)
----
{"x":1}

# NEXT reads the rows the stage before returned.
query d rowsort
SELECT * FROM GRAPH_TABLE (g MATCH (a:person) RETURN a.age AS age NEXT FILTER age > 2 RETURN age * 2 AS d)
----
{"d":6}
{"d":8}

query a c rowsort
SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE a._key = 'a') RETURN a AS p NEXT MATCH (p)-[:knows]->(c) RETURN p.name AS a, c.name AS c)
----
{"a":"ann","c":"bob"}
{"a":"ann","c":"cy"}

# UNION and UNION ALL.
query x rowsort
SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE a.age < 3) RETURN a.name AS x UNION ALL MATCH (c:city) RETURN c.name AS x)
----
{"x":"ann"}
{"x":"bob"}
{"x":"xville"}
{"x":"yton"}

query x rowsort
SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE a.age < 3) RETURN a.name AS x UNION MATCH (b:person WHERE b.age < 2) RETURN b.name AS x)
----
{"x":"ann"}
{"x":"bob"}

query x rowsort
SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE a.age < 3) RETURN a.name AS x UNION ALL MATCH (b:person WHERE b.age < 2) RETURN b.name AS x)
----
{"x":"ann"}
{"x":"bob"}
{"x":"ann"}

# The outer SELECT reads the returned columns as a relation.
query a n
SELECT a, count(*) AS n FROM GRAPH_TABLE (g MATCH (a:person)-[:knows]->(b) RETURN a.name AS a) GROUP BY a ORDER BY a
----
{"a":"ann","n":2}
{"a":"bob","n":1}
{"a":"cy","n":1}
{"a":"di","n":1}

query b
SELECT b FROM GRAPH_TABLE (g MATCH (a:person)-[:knows]->(b) RETURN a.name AS a, b.name AS b) WHERE a = 'ann' ORDER BY b DESC
----
{"b":"cy"}
{"b":"bob"}

query x
SELECT a || '!' AS x FROM GRAPH_TABLE (g MATCH (a:person) RETURN a.name AS a) ORDER BY 1 LIMIT 2
----
{"x":"ann!"}
{"x":"bob!"}

query a c rowsort
SELECT * FROM GRAPH_TABLE (base MATCH (a:person)-[:lives_in]->(c:city) RETURN a.name AS a, c.name AS c)
----
{"a":"ann","c":"xville"}
{"a":"bob","c":"xville"}
{"a":"cy","c":"yton"}

# An edge type first written after a statement naming it ran: the same text finds its edges.
statement ok
CREATE TABLE likes (src TEXT REFERENCES person, dst TEXT REFERENCES city)

statement ok
CREATE PROPERTY GRAPH g2 VERTEX TABLES (person, city) EDGE TABLES (likes SOURCE KEY (src) REFERENCES person DESTINATION KEY (dst) REFERENCES city)

statement ok
INSERT INTO likes (src, dst) VALUES ('b', 'y')

query a
SELECT * FROM GRAPH_TABLE (g MATCH (a:person)-[:likes]->(b) RETURN a.name AS a)
----
{"a":"bob"}

# The graph reads the same after a reopen.
restart

query a c rowsort
SELECT * FROM GRAPH_TABLE (g MATCH (a:person)-[:knows]->(b)-[:lives_in]->(c:city) RETURN a.name AS a, c.name AS c)
----
{"a":"ann","c":"xville"}
{"a":"ann","c":"yton"}
{"a":"bob","c":"yton"}
{"a":"cy","c":"xville"}
