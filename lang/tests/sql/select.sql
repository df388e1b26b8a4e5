# Row SELECTs: each predicate shape, the order kinds, LIMIT, and projections of `_id`, `_key`,
# columns and functions. Every filtered column has its automatic index.

statement ok
CREATE TABLE t (name TEXT, n INT, r REAL, ok BOOLEAN)

statement ok
INSERT INTO t (_key, name, n, r, ok) VALUES ('a', 'apple', 1, 1.5, true), ('b', 'banana', 2, 2.0, false), ('c', 'cherry', 3, NULL, true), ('d', 'date', NULL, 4.25, NULL), ('e', 'élan', -5, -0.5, false)

statement ok
INSERT INTO t (_key, name) VALUES ('f', 'fig')

# Comparisons.
query _key n
SELECT _key, n FROM t WHERE n = 2
----
{"_key": "b", "n": 2}

query _key rowsort
SELECT _key FROM t WHERE n > 1
----
{"_key": "b"}
{"_key": "c"}

query _key rowsort
SELECT _key FROM t WHERE n <= 1
----
{"_key": "a"}
{"_key": "e"}

# A row whose value is NULL or missing does not match `<>`.
query _key rowsort
SELECT _key FROM t WHERE n <> 2
----
{"_key": "a"}
{"_key": "c"}
{"_key": "e"}

query _key rowsort
SELECT _key FROM t WHERE n BETWEEN 1 AND 3
----
{"_key": "a"}
{"_key": "b"}
{"_key": "c"}

query _key rowsort
SELECT _key FROM t WHERE n IN (1, 3, 7)
----
{"_key": "a"}
{"_key": "c"}

query _key rowsort
SELECT _key FROM t WHERE name = 'élan'
----
{"_key": "e"}

query _key rowsort
SELECT _key FROM t WHERE ok = true
----
{"_key": "a"}
{"_key": "c"}

query _key rowsort
SELECT _key FROM t WHERE r > 1.75
----
{"_key": "b"}
{"_key": "d"}

# NULL and MISSING.
query _key
SELECT _key FROM t WHERE n IS NULL
----
{"_key": "d"}

query _key
SELECT _key FROM t WHERE n IS MISSING
----
{"_key": "f"}

query _key rowsort
SELECT _key FROM t WHERE n IS NOT NULL
----
{"_key": "a"}
{"_key": "b"}
{"_key": "c"}
{"_key": "e"}

# Keys.
query _key name
SELECT _key, name FROM t WHERE _key = 'c'
----
{"_key": "c", "name": "cherry"}

query _key rowsort
SELECT _key FROM t WHERE _key >= 'd'
----
{"_key": "d"}
{"_key": "e"}
{"_key": "f"}

query _key
SELECT _key FROM t WHERE _key = 'nope'
----

# AND, OR, NOT in three-valued logic.
query _key rowsort
SELECT _key FROM t WHERE n > 0 AND ok = true
----
{"_key": "a"}
{"_key": "c"}

query _key rowsort
SELECT _key FROM t WHERE n = 1 OR name = 'date'
----
{"_key": "a"}
{"_key": "d"}

query _key rowsort
SELECT _key FROM t WHERE NOT (n > 1)
----
{"_key": "a"}
{"_key": "e"}

query _key rowsort
SELECT _key FROM t WHERE NOT (n = 1 OR n = 2)
----
{"_key": "c"}
{"_key": "e"}

# Orders: NULL and missing first ascending, last descending, ties by entity.
query _key n
SELECT _key, n FROM t ORDER BY n
----
{"_key": "d", "n": null}
{"_key": "f"}
{"_key": "e", "n": -5}
{"_key": "a", "n": 1}
{"_key": "b", "n": 2}
{"_key": "c", "n": 3}

query _key n
SELECT _key, n FROM t ORDER BY n DESC LIMIT 3
----
{"_key": "c", "n": 3}
{"_key": "b", "n": 2}
{"_key": "a", "n": 1}

query _key
SELECT _key FROM t WHERE n > 0 ORDER BY name DESC
----
{"_key": "c"}
{"_key": "b"}
{"_key": "a"}

query _key
SELECT _key FROM t ORDER BY _id LIMIT 2
----
{"_key": "a"}
{"_key": "b"}

query _key
SELECT _key FROM t WHERE n >= 1 ORDER BY n LIMIT 0
----

# Projections.
query k less u len
SELECT _key AS k, n - 10 AS less, upper(name) AS u, length(name) AS len FROM t WHERE _key = 'e'
----
{"k": "e", "len": 4, "less": -15, "u": "ÉLAN"}

query name name2 r
SELECT name, name AS name2, r FROM t WHERE _key = 'b'
----
{"name": "banana", "name2": "banana", "r": 2.0}

query _key n r ok
SELECT _key, n, r, ok FROM t WHERE _key = 'f'
----
{"_key": "f"}

query error engine: no column `zz` in this collection
SELECT zz FROM t

restart

query _key rowsort
SELECT _key FROM t WHERE n > 1
----
{"_key": "b"}
{"_key": "c"}

query _key
params: [2]
SELECT _key FROM t WHERE n = $1
----
{"_key": "b"}

query _key rowsort
params: ["c", "e"]
SELECT _key FROM t WHERE _key BETWEEN $1 AND $2
----
{"_key": "c"}
{"_key": "d"}
{"_key": "e"}
