# An UPDATE that writes the column of the index its candidates would ride: the pass walks the
# rows in entity-id order instead, so every row is met once and gets the write asked for, and
# its EXPLAIN shows that walk, not the index.

statement ok
CREATE TABLE pu (n INT, m INT)

statement ok
CREATE INDEX pu_n ON pu (n)

statement ok
INSERT INTO pu (_key, n, m) VALUES ('a', 4, 1), ('b', 4, 2), ('c', 5, 3), ('d', 1, 4)

explain
EXPLAIN UPDATE pu SET n = 0 WHERE n = 4
----
UPDATE pu
driver: Entities
  walks: primary tree, every row of the collection
  note:  this driver is a SCAN by definition (QL_CONTRACT §6): its work is proportional to the collection, not to the candidates a predicate admits
filters:
  [0] scalar = one encoded value -> index posting, probed per candidate
note:  the SET writes the column of the index the candidates would ride, so the pass walks the rows in entity-id order instead, which no write moves, and tests every filter on each row
set:
  n = 0 (constant, checked at compile)
*

statement ok
UPDATE pu SET n = 0 WHERE n = 4

query _key n rowsort
SELECT _key, n FROM pu
----
{"_key": "a", "n": 0}
{"_key": "b", "n": 0}
{"_key": "c", "n": 5}
{"_key": "d", "n": 1}

# A range whose write moves rows further along it: each is still met once.
statement ok
UPDATE pu SET n = n + 10 WHERE n >= 1

query _key n rowsort
SELECT _key, n FROM pu
----
{"_key": "a", "n": 0}
{"_key": "b", "n": 0}
{"_key": "c", "n": 15}
{"_key": "d", "n": 11}

# Writing another column, the pass rides the index.
explain
EXPLAIN UPDATE pu SET m = 0 WHERE n = 15
----
UPDATE pu
driver: Scalar(IndexId(1))
  walks: scalar index pu_n_btree (n), = one encoded value
filters:
  [0] scalar = one encoded value -> index posting: the driving walk certifies it
set:
  m = 0 (constant, checked at compile)
*

statement ok
UPDATE pu SET m = 0 WHERE n = 15

query _key m rowsort
SELECT _key, m FROM pu WHERE m = 0
----
{"_key": "c", "m": 0}
