# UPDATE and DELETE by key and by predicate; refused changes leave every row as it was.

statement ok
CREATE TABLE t (name TEXT, n INT, r REAL)

statement ok
INSERT INTO t (_key, name, n, r) VALUES ('a', 'ann', 1, 0.5), ('b', 'bob', 2, 1e19), ('c', 'cat', 3, 1.5), ('d', 'dan', 4, 2.5), ('e', 'eve', 5, 3.5)

statement ok
UPDATE t SET name = 'anna' WHERE _key = 'a'

statement ok
UPDATE t SET n = n + 36 WHERE n >= 4

query _key name n rowsort
SELECT _key, name, n FROM t
----
{"_key": "a", "n": 1, "name": "anna"}
{"_key": "b", "n": 2, "name": "bob"}
{"_key": "c", "n": 3, "name": "cat"}
{"_key": "d", "n": 40, "name": "dan"}
{"_key": "e", "n": 41, "name": "eve"}

# An update of a key that is not there changes nothing.
statement ok
UPDATE t SET name = 'nobody' WHERE _key = 'zz'

statement error *`_key` is a managed/reserved field and is not patchable*
UPDATE t SET _key = 'x' WHERE _key = 'a'

# A real outside the signed 64-bit range does not fit an int column.
statement error UPDATE ... SET `n`: the column is *
UPDATE t SET n = r WHERE _key = 'b'

query n r
SELECT n, r FROM t WHERE _key = 'b'
----
{"n": 2, "r": 1e19}

# A computed whole Float stores into an int column, an Int into a real one.
statement ok
UPDATE t SET n = r + 0.5 WHERE _key = 'c'

statement ok
UPDATE t SET r = n WHERE _key = 'c'

query n r
SELECT n, r FROM t WHERE _key = 'c'
----
{"n": 2, "r": 2.0}

statement ok
DELETE FROM t WHERE _key = 'a'

statement ok
DELETE FROM t WHERE n > 39

query _key rowsort
SELECT _key FROM t
----
{"_key": "b"}
{"_key": "c"}

restart

query _key n rowsort
SELECT _key, n FROM t
----
{"_key": "b", "n": 2}
{"_key": "c", "n": 2}

statement ok
DELETE FROM t

query _key
SELECT _key FROM t
----

restart

query _key
SELECT _key FROM t
----
