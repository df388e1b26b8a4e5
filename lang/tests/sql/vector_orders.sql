# Vector distances as a user orders and reads them, in SQL and in GQL: the value `<->` answers,
# a GQL vector seed only where one row feeds it, and a column with only a quantized index.

statement ok
CREATE TABLE doc (emb VECTOR(2))

statement ok
INSERT INTO doc (_key, emb) VALUES ('d1', '[1,0]'), ('d2', '[0.8,0.6]'), ('d3', '[0,1]')

# Before any index: the stage after NEXT sorts all its rows; ties keep their input order.
query ak k
SELECT * FROM GRAPH_TABLE (base MATCH (a:doc) RETURN a._key AS ak NEXT MATCH (n:doc) RETURN ak, n._key AS k ORDER BY n.emb <-> '[1,0]'::vector LIMIT 2)
----
{"ak": "d1", "k": "d1"}
{"ak": "d2", "k": "d1"}

statement ok
CREATE INDEX doc_emb ON doc USING exact (emb)

# The same answers with the index: a seed run once per row of the stage before orders only
# within that row, so it does not order the stage.
query ak k
SELECT * FROM GRAPH_TABLE (base MATCH (a:doc) RETURN a._key AS ak NEXT MATCH (n:doc) RETURN ak, n._key AS k ORDER BY n.emb <-> '[1,0]'::vector LIMIT 2)
----
{"ak": "d1", "k": "d1"}
{"ak": "d2", "k": "d1"}

query ak k
SELECT * FROM GRAPH_TABLE (base MATCH (a:doc) RETURN a._key AS ak NEXT MATCH (n:doc) RETURN ak, n._key AS k ORDER BY n.emb <-> '[1,0]'::vector LIMIT 2 UNION ALL MATCH (m:doc WHERE m._key = 'd3') RETURN ak, m._key AS k)
----
{"ak": "d1", "k": "d1"}
{"ak": "d2", "k": "d1"}
{"ak": "d1", "k": "d3"}
{"ak": "d2", "k": "d3"}
{"ak": "d3", "k": "d3"}

explain
SELECT * FROM GRAPH_TABLE (base MATCH (a:doc) RETURN a._key AS ak NEXT MATCH (n:doc) RETURN ak, n._key AS k ORDER BY n.emb <-> '[1,0]'::vector LIMIT 2)
----
GQL plan over graph `base` (the base graph), 2 stages
statement: *
stage 1:
  slots:
    0 a: *
  operators, first to last:
    1. Seed a: SCAN of doc*
    2. Project ak := a._key*
NEXT: stage 2 reads the rows stage 1 returned, and nothing else of them
stage 2:
  slots:
    0 ak: *
    1 n: *
  operators, first to last:
    3. Seed n: SCAN of doc -- *
    4. Project*
    5. Sort by (n.emb <-> '[1,0]') -- stable; holds sort_bytes (only offset + limit rows under a LIMIT)
*

# The first stage, and a UNION branch of it, still start from the index in distance order.
query k
SELECT * FROM GRAPH_TABLE (base MATCH (n:doc) RETURN n._key AS k ORDER BY n.emb <-> '[0,1]'::vector LIMIT 2)
----
{"k": "d3"}
{"k": "d2"}

query k
SELECT * FROM GRAPH_TABLE (base MATCH (n:doc) RETURN n._key AS k ORDER BY n.emb <-> '[0,1]'::vector LIMIT 2 UNION ALL MATCH (m:doc WHERE m._key = 'd1') RETURN m._key AS k)
----
{"k": "d3"}
{"k": "d2"}
{"k": "d1"}

explain
SELECT * FROM GRAPH_TABLE (base MATCH (n:doc) RETURN n._key AS k ORDER BY n.emb <-> '[0,1]'::vector LIMIT 2)
----
GQL plan over graph `base` (the base graph), 1 stage
statement: *
stage 1:
  slots:
    0 n: *
  operators, first to last:
    1. Seed n: index `doc_emb` on doc (ordered by (n.emb <-> '[0,1]'), exact) -- *
*

# SQL and GQL answer the same `<->`: the Euclidean distance, nearest first.
statement ok
CREATE TABLE pt (emb VECTOR(3))

statement ok
CREATE INDEX pt_emb ON pt USING exact (emb)

statement ok
INSERT INTO pt (_key, emb) VALUES ('x', '[1,0,0]'), ('y', '[0,1,0]')

query _key d
params: ["[2,0,0]"]
SELECT _key, emb <-> $1 AS d FROM pt ORDER BY emb <-> $1
----
{"_key": "x", "d": 1.0}
{"_key": "y", "d": 2.23606797749979}

query _key d
SELECT _key, emb <-> '[0,3,4]' AS d FROM pt ORDER BY emb <-> '[0,3,4]' LIMIT 1
----
{"_key": "y", "d": 4.47213595499958}

query k d
params: ["[2,0,0]"]
SELECT * FROM GRAPH_TABLE (base MATCH (n:pt) RETURN n._key AS k, n.emb <-> $1::vector AS d ORDER BY n.emb <-> $1::vector)
----
{"k": "x", "d": 1.0}
{"k": "y", "d": 2.23606797749979}

# Inside a score expression `<->` is the same Euclidean distance: twice it is twice the plain
# answer above.
query _key d
params: ["[2,0,0]"]
SELECT _key, (emb <-> $1) * 2 AS d FROM pt ORDER BY (emb <-> $1) * 2
----
{"_key": "x", "d": 2.0}
{"_key": "y", "d": 4.47213595499958}

# A sum of two distances orders by the distances themselves: b is 0 + 4 from the two centres
# and c twice the square root of 5, though c's squared distances sum to less (10 against 16).
statement ok
CREATE TABLE pair (emb VECTOR(3))

statement ok
CREATE INDEX pair_emb ON pair USING exact (emb)

statement ok
INSERT INTO pair (_key, emb) VALUES ('b', '[0,0,0]'), ('c', '[2,1,0]')

query _key s
params: ["[0,0,0]", "[4,0,0]"]
SELECT _key, (emb <-> $1) + (emb <-> $2) AS s FROM pair ORDER BY (emb <-> $1) + (emb <-> $2)
----
{"_key": "b", "s": 4.0}
{"_key": "c", "s": 4.47213595499958}

# The plain `<->` from each centre: the terms of the sums above.
query _key s
params: ["[0,0,0]"]
SELECT _key, emb <-> $1 AS s FROM pair ORDER BY emb <-> $1
----
{"_key": "b", "s": 0.0}
{"_key": "c", "s": 2.23606797749979}

query _key s
params: ["[4,0,0]"]
SELECT _key, emb <-> $1 AS s FROM pair ORDER BY emb <-> $1
----
{"_key": "c", "s": 2.23606797749979}
{"_key": "b", "s": 4.0}

# A column with only a quantized index: the distance stays the first sort key, so the rows are
# the nearest ones, nearest first, not the index's own order.
statement ok
CREATE TABLE q (emb VECTOR(2))

statement ok
INSERT INTO q (_key, emb) VALUES ('q1', '[0,1]'), ('q2', '[1,0]'), ('q3', '[0.6,0.5]'), ('q4', '[-1,0]'), ('q5', '[0.9,0.1]')

statement ok
CREATE INDEX q_emb ON q USING quantized (emb)

query k
SELECT * FROM GRAPH_TABLE (base MATCH (n:q) RETURN n._key AS k ORDER BY n.emb <-> '[1,0]'::vector LIMIT 3)
----
{"k": "q2"}
{"k": "q5"}
{"k": "q3"}

query k
SELECT * FROM GRAPH_TABLE (base MATCH (n:q) RETURN n._key AS k ORDER BY n.emb <=> '[1,0]'::vector LIMIT 3)
----
{"k": "q2"}
{"k": "q5"}
{"k": "q3"}
