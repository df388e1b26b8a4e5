# UPDATE and DELETE statements the compiler refuses, run end to end: no row changes.

statement ok
CREATE TABLE t (name TEXT, n INT, d DATE, j JSONB) WITH (index: none)

statement ok
CREATE INDEX t_n ON t (n)

statement ok
CREATE TABLE person (name TEXT) WITH (index: none)

statement ok
CREATE TABLE e (src TEXT REFERENCES person, dst TEXT REFERENCES person, w INT, since TIMESTAMPTZ)

statement ok
INSERT INTO t (_key, name, n) VALUES ('a', 'x', 5)

statement error engine: no column `_id` in this collection
UPDATE t SET _id = 1 WHERE _key = 'a'

statement error engine: no column `nosuch` in this collection
UPDATE t SET nosuch = 1 WHERE n > 3

statement error `n` is an integer column and the literal is "x" (SQLSTATE 42804)
UPDATE t SET n = 'x' WHERE _key = 'a'

statement error `n` is an integer column and the literal is 3.0 (SQLSTATE 42804)
UPDATE t SET n = 3.0 WHERE n > 3

statement error `d` is declared DATE, which is midnight UTC of its day; `"2024-05-01 10:00:00"` carries a time of day and would be truncated silently (SQLSTATE 42804)
UPDATE t SET d = '2024-05-01 10:00:00' WHERE n > 3

statement error engine: no column `nosuch` in this collection
UPDATE t SET n = nosuch + 1 WHERE n > 3

# A literal key that is not text is the literal's fault; a `$n`'s is the parameter's.
statement error expected text and the literal is 1 (SQLSTATE 42804)
UPDATE t SET n = 1 WHERE _key = 1

statement error expected text and the literal is 1 (SQLSTATE 42804)
DELETE FROM t WHERE _key = 1

statement error parameter: expected text, found 1
params: [1]
DELETE FROM t WHERE _key = $1

statement error engine: no collection named `missing`
UPDATE missing SET n = 1 WHERE _key = 'a'

statement error engine: no collection named `crm.missing`
UPDATE crm.missing SET n = n + 1 WHERE n > 3

statement error engine: no collection named `missing`
DELETE FROM missing WHERE _key = 'a'

statement error engine: no collection named `crm.missing`
DELETE FROM crm.missing

statement error refused: `DELETE FROM ALL` is Tier 2 -- QL_CONTRACT §2: `FROM ALL` is a concatenation driver -- every collection of the catalog in id order, each an ordinary bounded driver walk, with the resume key `(collection id, inner rank key)` and the collection id on every returned row. The driver is NOT built in this slice. What it needs and this slice does not have: a prepared query compiles its predicates against ONE collection (a predicate names an index, and an index belongs to a collection), so `FROM ALL` is one compiled plan per collection plus a refusal naming the collection whose index is missing -- not one plan over a wider driver. Refused rather than emulated as a loop of per-collection statements: that is N statements with N budgets and N cursors, which is neither one bounded walk nor one resumable one.
DELETE FROM ALL WHERE n > 3

statement error unsupported: UPDATE e SET w = <expression>: an edge's property takes a value; a row expression over the edge has no atomic
UPDATE e SET w = w + 1 WHERE src = 'a'

statement error unsupported: DELETE FROM e ... CASCADE: deleting an edge removes nothing else
DELETE FROM e WHERE src = 'a' CASCADE

statement error unsupported: DELETE FROM e ... CASCADE: deleting an edge removes nothing else
DELETE FROM e WHERE w > 2 CASCADE

statement error `src` names a row by its TEXT key, not 1 (SQLSTATE 42804)
DELETE FROM e WHERE src = 1

statement error `w` is an integer column and the literal is "x" (SQLSTATE 42804)
UPDATE e SET w = 'x' WHERE src = 'a'

statement error engine: no column `nosuch` in this collection
UPDATE e SET nosuch = 1 WHERE src = 'a'

query _key name n
SELECT _key, name, n FROM t
----
{"_key": "a", "n": 5, "name": "x"}
