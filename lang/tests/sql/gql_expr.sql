# GQL expressions through GRAPH_TABLE: evaluation, functions, casts, property reads and seeds,
# over a person table with typed, indexed columns and knows and lives_in edges.

include fixtures/person_graph.sql

statement ok
INSERT INTO person (_key, name) VALUES ('e', 'eve')

# Three-valued logic and comparison.
query x
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN NULL = NULL AS x)
----
{"x":null}

query x
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN 1 IN (2, NULL, 1) AS x)
----
{"x":true}

query x
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN 1 IN (NULL, 2) AS x)
----
{"x":null}

query x
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN NULL IN (1, 2) AS x)
----
{"x":null}

query x
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN 1 = 1.0 AS x)
----
{"x":true}

query x
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN 'a' < 'b' AS x)
----
{"x":true}

query error an integer = text does not compare (SQLSTATE 42804)
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN 1 = 'a' AS x)

query error JSON < JSON does not compare (SQLSTATE 42804)
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN n.doc < n.doc AS x)

query error a condition is true, false or null, not an integer (SQLSTATE 42804)
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') FILTER NOT 1 RETURN n.name AS x)

query x
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN FALSE AND 1/0 = 1 AS x)
----
{"x":false}

query x
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN NULL AND FALSE AS x)
----
{"x":false}

query x
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN NULL OR TRUE AS x)
----
{"x":true}

query x
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN NULL OR FALSE AS x)
----
{"x":null}

query x
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') FILTER n.score <> NULL RETURN n.name AS x)
----

# NULL through functions, lists, vectors and optional variables.
query x
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN NULLIF(1, 1) AS x)
----
{"x":null}

query x
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN NULLIF(1, NULL) AS x)
----
{"x":1}

query x
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN LENGTH(NULL) AS x)
----
{"x":null}

query x
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN CONCAT('a', NULL, 1, true) AS x)
----
{"x":"a1true"}

query x
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN [1, 2.5] AS x)
----
{"x":[1.0,2.5]}

query error a list literal holds values of one kind, and this one holds a value of type TEXT and a value of type BIGINT (SQLSTATE 42804)
params: ["a"]
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN [$1, 1] AS x)

query x
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN [] AS x)
----
{"x":[]}

query x
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN [1, NULL] AS x)
----
{"x":[1,null]}

query error unsupported: column `l` holds NaN inside a list, which a JSON array cannot carry
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN [n.score, CAST('NaN' AS DOUBLE PRECISION)] AS l)

query error different vector dimensions 3 and 2 (SQLSTATE 22000)
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN n.emb <-> '[1,2]'::vector AS x)

query x
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN n.emb <=> '[0,0,0]'::vector AS x)
----
{"x":null}

query x y
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'd') OPTIONAL MATCH (n)-[:lives_in]->(c) RETURN c.name AS x, LOWER(c.name) AS y)
----
{"x":null,"y":null}

# The scalar functions.
query error bigint out of range (SQLSTATE 22003)
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN ABS(-9223372036854775807 - 1) AS x)

query x
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN SUBSTRING('hello', 0, 3) AS x)
----
{"x":"he"}

query error SUBSTRING takes a whole number and was given a float (SQLSTATE 42804)
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN SUBSTRING('abc', 1.5) AS x)

query error unsupported: substring(...) FOR a negative length: Postgres raises here and so does this (SQLSTATE 22011)
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN SUBSTRING('abc', 1, -1) AS x)

query x
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN LENGTH('héllo') AS x)
----
{"x":5}

query x
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN UPPER('ß') AS x)
----
{"x":"SS"}

query x
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN TRIM('	 a 	') AS x)
----
{"x":"\t a \t"}

query error zero raised to a negative power is undefined (SQLSTATE 2201F)
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN POWER(0, -1) AS x)

query error value out of range: overflow (SQLSTATE 22003)
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN POWER(10, 400) AS x)

query error cannot take logarithm of zero (SQLSTATE 2201E)
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN LN(0) AS x)

# Casts; a DATE or TIMESTAMPTZ is an integer of microseconds inside GQL.
query error invalid input syntax for type bigint: "9223372036854775808" (SQLSTATE 22P02)
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN CAST('9223372036854775808' AS BIGINT) AS x)

query x
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN CAST(2.5 AS BIGINT) AS x)
----
{"x":3}

query x
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN CAST(-0.5 AS BIGINT) AS x)
----
{"x":-1}

query error cannot cast a boolean to double precision (SQLSTATE 42846)
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN CAST(true AS DOUBLE PRECISION) AS x)

query x
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN CAST(0.1 AS TEXT) AS x)
----
{"x":"0.1"}

query x
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN CAST(1.0 AS TEXT) AS x)
----
{"x":"1"}

query x
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN CAST(-1 AS DATE) AS x)
----
{"x":"1969-12-31"}

query error parameter: `2024-02-30` is not an ISO-8601 or Postgres date/time literal: write YYYY-MM-DD, or YYYY-MM-DD HH:MM:SS[.ffffff] with an optional Z or +HH:MM offset (SQLSTATE 22007)
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN CAST('2024-02-30' AS DATE) AS x)

query x
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN CAST(n.born AS TEXT) AS x)
----
{"x":"1704164645000000"}

query x y
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN n.born AS x, [n.born] AS y)
----
{"x":"2024-01-02T03:04:05Z","y":["2024-01-02T03:04:05Z"]}

# The same instant as a BIGINT is a number, in a list too.
query x y
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN CAST(n.born AS BIGINT) AS x, [CAST(n.born AS BIGINT)] AS y)
----
{"x": 1704164645000000, "y": [1704164645000000]}

# Arithmetic.
query x
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN 7 / 2 AS x)
----
{"x":3}

query x
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN -7 % 3 AS x)
----
{"x":-1}

query error division by zero (SQLSTATE 22012)
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN 1.0 / 0 AS x)

query error division by zero (SQLSTATE 22012)
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN 1 / 0 AS x)

query x
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN 2 ^ 3 AS x)
----
{"x":8.0}

query error an integer + a boolean is not defined: arithmetic takes numbers (SQLSTATE 42804)
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN 1 + true AS x)

query error bigint out of range (SQLSTATE 22003)
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN 9223372036854775807 + 1 AS x)

query x y
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN n.score AS x, n.score * 2 AS y)
----
{"x":0.5,"y":1.0}

# Element functions and property reads.
query x
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN LABELS(n) AS x)
----
{"x":["person"]}

query x
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN PROPERTY_NAMES(n) AS x)
----
{"x":["__z7_key","age","bio","born","doc","emb","loc","name","score"]}

query x
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'e') RETURN PROPERTY_NAMES(n) AS x)
----
{"x":["__z7_key","name"]}

query error SOURCE_NODE_ID takes an edge, not a node (SQLSTATE 42804)
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN SOURCE_NODE_ID(n) AS x)

query x
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN ELEMENT_ID(n) AS x)
----
{"x":"n1:1.1"}

query x y z
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') -[e:knows]->(m WHERE m._key = 'b') RETURN ELEMENT_ID(e) AS x, SOURCE_NODE_ID(e) AS y, DESTINATION_NODE_ID(e) AS z)
----
{"x":"e1:1.1:0:1:1.2:0","y":"n1:1.1","z":"n1:1.2"}

query x
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN n._key AS x)
----
{"x":"a"}

query x y
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN n.doc AS x, n.Doc AS y)
----
{"x":"\"text\"","y":null}

query x
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN bm25(n.bio, 'zzz') AS x)
----
{"x":0.0}

# Horizontal aggregates over a list variable.
query x
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') LET xs = [9223372036854775807, 1, -1] LET s = SUM(xs) RETURN s AS x)
----
{"x":9223372036854775807}

query error bigint out of range (SQLSTATE 22003)
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') LET xs = [9223372036854775807, 1] LET s = SUM(xs) RETURN s AS x)

query x
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') LET xs = [1, 1.0, 2, NULL] LET c = COUNT(DISTINCT xs) RETURN c AS x)
----
{"x":2}

query c s a mn mx l
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') LET xs = [] LET c = COUNT(xs), s = SUM(xs), a = AVG(xs), mn = MIN(xs), mx = MAX(xs), l = ARRAY_AGG(xs) RETURN c AS c, s AS s, a AS a, mn AS mn, mx AS mx, l AS l)
----
{"a":null,"c":0,"l":[],"mn":null,"mx":null,"s":null}

# The first of equal values stays: MAX over a list ARRAY_AGG gathered from 1, then 1.0.
query x xs
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') FOR i IN [1, 2] LET v = CASE WHEN i = 1 THEN 1 ELSE 1.0 END RETURN ARRAY_AGG(v) AS xs NEXT LET m = MAX(xs) RETURN m AS x, xs AS xs)
----
{"x":1,"xs":[1,1.0]}

# Host forms: arguments are literals or parameters, finite numbers.
query x
params: [0, 1.5]
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN $2 AS x)
----
{"x":1.5}

query x
params: [0, 1.5]
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN ST_DWithin(n.loc::geography, ST_MakePoint(10, 20)::geography, $2) AS x)
----
{"x":true}

# A radius takes its value as given: the host form reads it, and refuses what is no number.
query error $2 is a vector, not a value a shape or a query takes (SQLSTATE 42804)
params: [0, [1, 2, 3]]
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN ST_DWithin(n.loc::geography, ST_MakePoint(10, 20)::geography, $2) AS x)

query error $2 is a vector, not a value a shape or a query takes (SQLSTATE 42804)
params: [0, [1, 2, 3]]
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE ST_DWithin(n.loc, ST_MakePoint(10, 20)::geography, $2)) RETURN n.name AS x)

query error ST_DWithin's radius is a number, not "far" (SQLSTATE 42804)
params: [0, "far"]
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN ST_DWithin(n.loc::geography, ST_MakePoint(10, 20)::geography, $2) AS x)

query error ST_DWithin's radius is a number, not "far" (SQLSTATE 42804)
params: [0, "far"]
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE ST_DWithin(n.loc, ST_MakePoint(10, 20)::geography, $2)) RETURN n.name AS x)

query x
params: [0, 1000]
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE ST_DWithin(n.loc, ST_MakePoint(10, 20)::geography, $2)) RETURN n.name AS x)
----
{"x":"ann"}

query error parameter: `inf` is not a finite number: a shape, a radius or a text query takes finite numbers
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') FILTER ST_DWithin(n.loc::geography, ST_MakePoint(1e999, 0)::geography, 10) RETURN n.name AS x)

query error parameter: `inf` is not a finite number: a shape, a radius or a text query takes finite numbers
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE ST_DWithin(n.loc, ST_MakePoint(1e999, 0)::geography, 10)) RETURN n.name AS x)

# Seeds: an index answers the element's WHERE.
query x
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n.age = 2.5) RETURN n.name AS x)
----

query x rowsort
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n.age > 2.5) RETURN n.name AS x)
----
{"x":"cy"}
{"x":"di"}

query x rowsort
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n.age >= 2.5) RETURN n.name AS x)
----
{"x":"cy"}
{"x":"di"}

query x
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n.age = 2.0) RETURN n.name AS x)
----
{"x":"bob"}

query error `age` is indexed as Int and is compared with text (SQLSTATE 42804)
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n.age = 'x') RETURN n.name AS x)

query error bigint out of range (SQLSTATE 22003)
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n.age = 9223372036854775807 + 1) RETURN n.name AS x)

query error bigint out of range (SQLSTATE 22003)
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') WHERE n.age + 9223372036854775807 > 0 RETURN n.name AS x)

query error ST_MakePoint(200, 0): longitude is outside [-180, 180] (SQLSTATE 22000)
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE ST_DWithin(n.loc, ST_MakePoint(200, 0)::geography, 10)) RETURN n.name AS x)

# A shape out of range answers the same whether an index seeds it or a row tests it.
query error ST_MakePoint(200, 0): longitude is outside [-180, 180] (SQLSTATE 22000)
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') FILTER ST_DWithin(n.loc::geography, ST_MakePoint(200, 0)::geography, 10) RETURN n.name AS x)

query error longitude is outside [-180, 180] (SQLSTATE 22000)
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN ST_Intersects(n.loc, ST_GeomFromText('POINT(200 0)', 4326)::geography) AS x)

query error ST_MakeEnvelope: south latitude exceeds north latitude (SQLSTATE 22000)
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE ST_Within(n.loc, ST_MakeEnvelope(0, 10, 20, 5, 4326))) RETURN n.name AS x)

query x
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE ST_Within(n.loc, ST_MakeEnvelope(170, 0, -170, 30, 4326))) RETURN n.name AS x)
----

query x rowsort
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE ST_Within(n.loc, ST_MakeEnvelope(0, 0, 30, 30, 4326))) RETURN n.name AS x)
----
{"x":"bob"}
{"x":"ann"}

query error different vector dimensions 2 and 3 (SQLSTATE 22000)
SELECT * FROM GRAPH_TABLE (g MATCH (n:person) RETURN n.name AS x ORDER BY n.emb <-> '[1,2]'::vector LIMIT 2)

query x
SELECT * FROM GRAPH_TABLE (g MATCH (n:person) RETURN n.name AS x ORDER BY n.emb <-> '[1,0.1,0]'::vector LIMIT 2)
----
{"x":"ann"}
{"x":"di"}
