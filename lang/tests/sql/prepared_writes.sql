# Writes prepared once and run with several parameter lists: each run writes the rows of its own
# parameters, whether the plan takes them in place (a predicated UPDATE or DELETE) or is compiled
# again (a value read into the plan); a parameter count other than the statement's highest $n
# is refused; a literal that does not fit its column is no parameter fault.

statement ok
CREATE TABLE t (k BIGINT, n BIGINT)

statement ok
CREATE INDEX t_k ON t (k)

statement ok
INSERT INTO t (_key, k, n) VALUES ('a', 1, 0), ('b', 2, 0), ('c', 3, 0), ('d', 4, 0), ('e', 5, 0), ('f', 6, 0)

# `=` over the index: the second and third runs delete the rows of their own $1.
statement ok
params: [1]
params: [4]
params: [4]
DELETE FROM t WHERE k = $1

query _key rowsort
SELECT _key FROM t
----
{"_key": "b"}
{"_key": "c"}
{"_key": "e"}
{"_key": "f"}

statement ok
params: [2, 2]
params: [5, 6]
UPDATE t SET n = n + 1 WHERE k BETWEEN $1 AND $2

statement ok
params: [0]
params: [1]
UPDATE t SET n = 10 WHERE n > $1 AND k >= 3

query _key n rowsort
SELECT _key, n FROM t
----
{"_key": "b", "n": 1}
{"_key": "c", "n": 0}
{"_key": "e", "n": 10}
{"_key": "f", "n": 10}

# A value read into the plan: compiled again for each list.
statement ok
params: ["g", 7]
params: ["h", 8]
INSERT INTO t (_key, k, n) VALUES ($1, $2, 0)

statement ok
params: ["g", 70]
params: ["h", 80]
UPDATE t SET n = $2 WHERE _key = $1

statement ok
params: ["c"]
params: ["b"]
DELETE FROM t WHERE _key = $1

query _key k n rowsort
SELECT _key, k, n FROM t
----
{"_key": "e", "k": 5, "n": 10}
{"_key": "f", "k": 6, "n": 10}
{"_key": "g", "k": 7, "n": 70}
{"_key": "h", "k": 8, "n": 80}

# A list that does not fit the slot is refused.
statement error parameter: `k` is declared Int and the value is "x"*
params: ["x"]
DELETE FROM t WHERE k = $1

statement ok
params: [7]
params: [8]
DELETE FROM t WHERE k = $1 AND n > 0

query _key rowsort
SELECT _key FROM t
----
{"_key": "e"}
{"_key": "f"}

# The count of parameters is the statement's highest $n.
statement error parameter: 3 parameter(s) given, but the statement takes 1: its highest parameter is $1
params: ["e", "unused", 3]
DELETE FROM t WHERE _key = $1

statement error parameter: 1 parameter(s) given, but the statement takes 0: it names no `$n`
params: [1]
DELETE FROM t WHERE k = 5

statement error parameter: 1 parameter(s) given, but the statement takes 2: its highest parameter is $2
params: [1]
UPDATE t SET n = 1 WHERE k = $2

query _key rowsort
SELECT _key FROM t
----
{"_key": "e"}
{"_key": "f"}

# A literal that does not fit its column is the literal's fault, not a parameter's.
statement error `n` is an integer column and the literal is "x" (SQLSTATE 42804)
INSERT INTO t (_key, k, n) VALUES ('z', 1, 'x')

statement error parameter: `n` is an integer column and the value is "x"
params: ["x"]
INSERT INTO t (_key, k, n) VALUES ('z', 1, $1)

statement ok
DROP TABLE t

query error engine: no collection named `t`
SELECT _key FROM t
