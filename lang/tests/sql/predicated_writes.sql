# Predicated UPDATE and DELETE over each shape of candidate walk: the driving index's own
# column rewritten, a filter beside the driving one, a disjunction and a negation; the rows
# written survive a restart.

statement ok
CREATE TABLE w (name TEXT, n INT, m INT)

statement ok
INSERT INTO w (_key, name, n, m) VALUES ('a', 'x', 1, 10), ('b', 'y', 2, 20), ('c', 'x', 3, 30), ('d', 'y', 4, 40), ('e', 'x', 5, 50)

# The candidates would ride the index over n: each row is still met once.
statement ok
UPDATE w SET n = n + 10 WHERE n >= 2

query _key n rowsort
SELECT _key, n FROM w
----
{"_key": "a", "n": 1}
{"_key": "b", "n": 12}
{"_key": "c", "n": 13}
{"_key": "d", "n": 14}
{"_key": "e", "n": 15}

statement ok
UPDATE w SET name = 'both' WHERE n > 12 AND m < 50

statement ok
UPDATE w SET m = m + 1 WHERE n = 1 OR m = 50

query _key name m rowsort
SELECT _key, name, m FROM w
----
{"_key": "a", "m": 11, "name": "x"}
{"_key": "b", "m": 20, "name": "y"}
{"_key": "c", "m": 30, "name": "both"}
{"_key": "d", "m": 40, "name": "both"}
{"_key": "e", "m": 51, "name": "x"}

restart

statement ok
DELETE FROM w WHERE NOT (m >= 30)

query _key rowsort
SELECT _key FROM w
----
{"_key": "c"}
{"_key": "d"}
{"_key": "e"}

statement ok
DELETE FROM w WHERE n < 15 AND m > 35

restart

query _key rowsort
SELECT _key FROM w
----
{"_key": "c"}
{"_key": "e"}
