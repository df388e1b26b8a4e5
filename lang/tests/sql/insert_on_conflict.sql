# INSERT, with ON CONFLICT DO NOTHING and DO UPDATE; a failing INSERT writes none of its rows.

statement ok
CREATE TABLE t (a TEXT, n INT, r REAL)

statement ok
INSERT INTO t (_key, a, n) VALUES ('a', 'x', 1), ('b', 'y', 2)

statement error duplicate key value violates the primary key of `t`: Key (_key)=(a) already exists (SQLSTATE 23505)
INSERT INTO t (_key, a) VALUES ('a', 'z')

# A duplicate later in the list: the rows before it are not written either.
statement error duplicate key value violates the primary key of `t`: Key (_key)=(c) already exists (SQLSTATE 23505)
INSERT INTO t (_key, a) VALUES ('c', 'p'), ('d', 'q'), ('c', 'r')

query _key a n rowsort
SELECT _key, a, n FROM t
----
{"_key": "a", "a": "x", "n": 1}
{"_key": "b", "a": "y", "n": 2}

statement ok
INSERT INTO t (_key, a) VALUES ('a', 'new'), ('c', 'p'), ('d', 'q') ON CONFLICT (_key) DO NOTHING

query _key a rowsort
SELECT _key, a FROM t
----
{"_key": "a", "a": "x"}
{"_key": "b", "a": "y"}
{"_key": "c", "a": "p"}
{"_key": "d", "a": "q"}

# DO UPDATE sets the named columns from the inserted row; one the row lacks becomes NULL.
statement ok
INSERT INTO t (_key, n) VALUES ('a', 10) ON CONFLICT (_key) DO UPDATE SET a = EXCLUDED.a, n = EXCLUDED.n

query _key a n
SELECT _key, a, n FROM t WHERE _key = 'a'
----
{"_key": "a", "a": null, "n": 10}

# A computed whole Float stores into an int column, an Int into a real one.
statement ok
INSERT INTO t (_key, n, r) VALUES ('e', 4, 7)

query n r
SELECT n, r FROM t WHERE _key = 'e'
----
{"n": 4, "r": 7.0}

statement ok
params: ["p1", "from params", 42]
INSERT INTO t (_key, a, n) VALUES ($1, $2, $3)

query _key a n
SELECT _key, a, n FROM t WHERE _key = 'p1'
----
{"_key": "p1", "a": "from params", "n": 42}

restart

query _key a n rowsort
SELECT _key, a, n FROM t
----
{"_key": "a", "a": null, "n": 10}
{"_key": "b", "a": "y", "n": 2}
{"_key": "c", "a": "p"}
{"_key": "d", "a": "q"}
{"_key": "e", "n": 4}
{"_key": "p1", "a": "from params", "n": 42}
