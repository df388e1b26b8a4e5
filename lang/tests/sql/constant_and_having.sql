# Conditions a user writes whose answer is fixed by their shape: a constant false comparison
# answers no row (it compiles to LIMIT 0), a constant true one every row, and HAVING keeps the
# groups its comparison holds for, `<=` and `>=` keeping the bound itself.

statement ok
CREATE TABLE t (k TEXT, n INT)

statement ok
CREATE INDEX t_k ON t (k)

statement ok
INSERT INTO t (_key, k, n) VALUES ('r1', 'one', 1), ('r2', 'two', 1), ('r3', 'two', 2), ('r4', 'three', 1), ('r5', 'three', 2), ('r6', 'three', 3)

query _key
SELECT _key FROM t WHERE 1 = 0
----

query _key
SELECT _key FROM t WHERE n >= 1 AND 1 <> 1
----

query _key
SELECT _key FROM t WHERE 1 = 2 AND k = 'two' ORDER BY k
----

query _key
SELECT _key FROM t WHERE 1 = 0 LIMIT 5
----

query _key rowsort
SELECT _key FROM t WHERE 1 = 1 AND k = 'two'
----
{"_key": "r2"}
{"_key": "r3"}

# The words TRUE and FALSE are the same constants: TRUE admits every row, FALSE none.
query _key rowsort
SELECT _key FROM t WHERE TRUE
----
{"_key": "r1"}
{"_key": "r2"}
{"_key": "r3"}
{"_key": "r4"}
{"_key": "r5"}
{"_key": "r6"}

query _key rowsort
SELECT _key FROM t WHERE k = 'two' AND true
----
{"_key": "r2"}
{"_key": "r3"}

query _key
SELECT _key FROM t WHERE FALSE
----

query _key
SELECT _key FROM t WHERE False AND k = 'two' LIMIT 5
----

explain
SELECT _key FROM t WHERE n >= 1 AND 1 <> 1
----
driver: *
*
filters:*
*
order: *
limit: 0
projection: *
rows: 0 in 1 page(s)
work: candidates=0 primary_reads=0 *
*

query k c rowsort
SELECT k, count(*) AS c FROM t GROUP BY k HAVING count(*) <= 2
----
{"k": "one", "c": 1}
{"k": "two", "c": 2}

query k c rowsort
SELECT k, count(*) AS c FROM t GROUP BY k HAVING count(*) < 2
----
{"k": "one", "c": 1}

query k c rowsort
SELECT k, count(*) AS c FROM t GROUP BY k HAVING count(*) >= 2
----
{"k": "two", "c": 2}
{"k": "three", "c": 3}

query k c rowsort
SELECT k, count(*) AS c FROM t GROUP BY k HAVING count(*) > 2
----
{"k": "three", "c": 3}

query k s rowsort
SELECT k, sum(n) AS s FROM t GROUP BY k HAVING sum(n) <= 3 AND sum(n) >= 1
----
{"k": "one", "s": 1}
{"k": "two", "s": 3}

query k c rowsort
SELECT k, count(*) AS c FROM GRAPH_TABLE (base MATCH (r:t) RETURN r.k AS k) GROUP BY k HAVING count(*) <= 2
----
{"k": "one", "c": 1}
{"k": "two", "c": 2}

query k c rowsort
SELECT k, count(*) AS c FROM GRAPH_TABLE (base MATCH (r:t) RETURN r.k AS k) GROUP BY k HAVING count(*) >= 2
----
{"k": "two", "c": 2}
{"k": "three", "c": 3}
