# Row SELECTs the compiler refuses, run end to end.

statement ok
CREATE TABLE t (a INT, price REAL, name TEXT, c INT, d INT, ts INT) WITH (index: [a, price, name])

statement error unsupported: ORDER BY _id DESC: the order by _id ascends; the primary tree is walked forwards
SELECT zz FROM t ORDER BY _id DESC

statement error engine: no column `zz` in this collection
SELECT zz FROM t ORDER BY a

statement error unsupported: `true` as a whole predicate over a stored collection: a constant admits or rejects every row and there is no driver that answers that without walking the collection. The shape is accepted over the catalog views (`pg_catalog.*`, `information_schema.*`, `db_*`), whose rows are a bounded list built at prepare -- which is where a driver's `WHERE 1<>1` column probe is aimed
SELECT a FROM t WHERE a = 1 OR 1 = 1

statement error refused: `search_score` is Tier 2 -- QL_CONTRACT §4.6: search_score() scores the search() predicate of its own statement; with no search() in the WHERE there is nothing to score, and a number with no predicate behind it would mean nothing.
SELECT a FROM t ORDER BY search_score() DESC

statement error unsupported: `name` is TEXT: a score term is numeric, and a text column is refused at prepare: name a numeric column
SELECT a FROM t ORDER BY name + 1 DESC

statement error engine: no column `zz` in this collection
SELECT a FROM t ORDER BY zz + 1

statement error `a` is INT and 3.0 is not a whole number (SQLSTATE 42804)
SELECT a FROM t WHERE a = 3.0

statement error engine: no collection named `nope`
SELECT count(*) FROM nope

statement error unsupported: an aggregate over FROM ALL: the aggregate atomic folds the candidates of ONE collection's plan
SELECT count(*) FROM ALL
