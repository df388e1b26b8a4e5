# Aggregate SELECTs the compiler refuses, run end to end.

statement ok
CREATE TABLE t (c INT, x INT, p REAL, cat TEXT, n INT, y REAL, name TEXT, b BOOLEAN, d DATE, ts TIMESTAMPTZ) WITH (index: [c, x, d, ts, p, cat])

statement error unsupported: HAVING max(name) compares numbers, and this accumulator's value is text
SELECT count(*) FROM t HAVING max(name) > 3

statement error unsupported: HAVING min(cat) compares numbers, and this accumulator's value is text
SELECT count(*) FROM t HAVING min(cat) < 1

statement error parameter: expected a number, found "many"
SELECT count(*) FROM t HAVING count(*) > 'many'

statement error unsupported: sum(name): sum and avg take a numeric column
SELECT count(*) FROM t HAVING sum(name) > 1

statement error unsupported: ORDER BY <group key> DESC: the groups arrive in the driving index's own ASCENDING order, and reversing them would mean holding every group to turn it round -- which is the hashed shape's sort, and it sorts by an accumulator, not by the key
SELECT c, sum(x) FROM t GROUP BY c ORDER BY c DESC

statement error unsupported: ORDER BY `x`: a folded answer is ordered by its group key or by one of its own aggregate aliases
SELECT c, sum(x) FROM t GROUP BY c ORDER BY x

statement error unsupported: ORDER BY `top`: the groups are ordered by an accumulator's number, and max(cat) is text
SELECT c, max(cat) AS top FROM t GROUP BY c ORDER BY top

statement error unsupported: ORDER BY `min`: the groups are ordered by an accumulator's number, and min(name) is text
SELECT c, min(name) FROM t GROUP BY c ORDER BY min DESC

statement error unsupported: ORDER BY on a folded answer takes the group key or an aggregate alias; a distance, a vector or a BM25 ranking ranks ROWS
SELECT count(*) FROM t ORDER BY cat <-> 'a'

statement error unsupported: an aggregate over FROM ALL: the aggregate atomic folds the candidates of ONE collection's plan
SELECT count(*) FROM ALL

statement error engine: no collection named `nope`
SELECT count(*) FROM nope

statement error unsupported: `false` as a whole predicate over a stored collection: a constant admits or rejects every row and there is no driver that answers that without walking the collection. The shape is accepted over the catalog views (`pg_catalog.*`, `information_schema.*`, `db_*`), whose rows are a bounded list built at prepare -- which is where a driver's `WHERE 1<>1` column probe is aimed
SELECT count(*) FROM t WHERE 1 = 0

statement error unsupported: `true` as a whole predicate over a stored collection: a constant admits or rejects every row and there is no driver that answers that without walking the collection. The shape is accepted over the catalog views (`pg_catalog.*`, `information_schema.*`, `db_*`), whose rows are a bounded list built at prepare -- which is where a driver's `WHERE 1<>1` column probe is aimed
SELECT count(*) FROM t WHERE 1 = 1

statement error unsupported: `true` as a whole predicate over a stored collection*
SELECT count(*) FROM t WHERE TRUE

statement error unsupported: a scalar index on `n` does not exist. QL_CONTRACT §6: every Tier-1 predicate on an indexed field is answered index-side, so the predicate compiles to a filter that NAMES an index; without one there is nothing to name
SELECT count(*) FROM t WHERE n = 1

statement error unsupported: SELECT DISTINCT with GROUP BY: DISTINCT is a group with no accumulators, so writing both names the group twice
SELECT DISTINCT c FROM t GROUP BY c

statement error refused: `DISTINCT <two columns>` is Tier 3 -- QL_CONTRACT §4.7: DISTINCT is a group with no accumulators, and GROUP BY takes ONE key; a composite key has no atomic.
SELECT DISTINCT c, x FROM t

statement error unsupported: SELECT DISTINCT takes one column: it is a group with no accumulators
SELECT DISTINCT count(*) FROM t

statement error engine: no column `missing` in this collection
SELECT DISTINCT missing FROM t

statement error refused: `GROUP BY <expression>` is Tier 2 -- QL_CONTRACT §4.7: `GROUP BY col / n` is accepted only when it can be computed INDEX-SIDE from the posting -- an Int scalar index on the column, whose own order the truncating division is monotone in. Without one, write `GROUP BY col` with a range filter instead; an expression folded over rows would be a scan wearing a group key's clothes.
SELECT y / 10, count(*) FROM t GROUP BY y / 10

statement error refused: `GROUP BY <expression>` is Tier 2 -- QL_CONTRACT §4.7: `GROUP BY col / n` is accepted only when it can be computed INDEX-SIDE from the posting -- an Int scalar index on the column, whose own order the truncating division is monotone in. Without one, write `GROUP BY col` with a range filter instead; an expression folded over rows would be a scan wearing a group key's clothes.
SELECT n / 10, count(*) FROM t GROUP BY n / 10

statement error unsupported: SELECT * with an aggregate: a folded answer has no row to expand
SELECT *, count(*) FROM t

statement error unsupported: an entity id or external key with an aggregate: a group is not a row and has neither
SELECT _key, count(*) FROM t GROUP BY c

statement error unsupported: an entity id or external key with an aggregate: a group is not a row and has neither
SELECT _id, count(*) FROM t GROUP BY c

statement error unsupported: `c` is neither an aggregate nor a GROUP BY key: a statement that folds rows can only report what is the same for every row of a group
SELECT c, count(*) FROM t

statement error unsupported: `x` is not the GROUP BY key `c`: a statement that folds rows can only report the key it grouped by
SELECT x, count(*) FROM t GROUP BY c

statement error unsupported: `x / 10` is neither an aggregate nor a GROUP BY key
SELECT x / 10, count(*) FROM t

statement error unsupported: `x / 5` is not the GROUP BY key: a statement that folds rows can only report the key it grouped by
SELECT x / 5, count(*) FROM t GROUP BY x / 10

statement error unsupported: `x / 10` is not the GROUP BY key: a statement that folds rows can only report the key it grouped by
SELECT x / 10, count(*) FROM t GROUP BY x

statement error unsupported: `lower(name)` in a folded answer: QL_CONTRACT §4.1 and §4.2 make a function over projected values a ROW function, and a folded answer returns groups, not rows. Group by the value the function computes (`GROUP BY col`), or select the function without folding
SELECT lower(name), count(*) FROM t GROUP BY name

statement error unsupported: avg(b): sum and avg take a numeric column
SELECT avg(b) FROM t

statement error unsupported: sum(cat): sum and avg take a numeric column
SELECT sum(cat) FROM t

statement error engine: no column `missing` in this collection
SELECT max(missing) FROM t

statement error engine: no column `missing` in this collection
SELECT c, count(*) FROM t GROUP BY missing

statement error unsupported: an aggregate over FROM ALL: the aggregate atomic folds the candidates of ONE collection's plan
SELECT DISTINCT c, x FROM ALL WHERE n = 1

statement error engine: no collection named `nope`
SELECT DISTINCT c, x FROM nope WHERE n = 1

statement error unsupported: a scalar index on `n` does not exist. QL_CONTRACT §6: every Tier-1 predicate on an indexed field is answered index-side, so the predicate compiles to a filter that NAMES an index; without one there is nothing to name
SELECT DISTINCT c, x FROM t WHERE n = 1

statement error unsupported: SELECT DISTINCT takes one column: it is a group with no accumulators
SELECT DISTINCT c, avg(b) FROM t

statement error refused: `GROUP BY <expression>` is Tier 2 -- QL_CONTRACT §4.7: `GROUP BY col / n` is accepted only when it can be computed INDEX-SIDE from the posting -- an Int scalar index on the column, whose own order the truncating division is monotone in. Without one, write `GROUP BY col` with a range filter instead; an expression folded over rows would be a scan wearing a group key's clothes.
SELECT *, avg(b) FROM t GROUP BY y / 2

statement error unsupported: avg(b): sum and avg take a numeric column
SELECT avg(b), * FROM t
