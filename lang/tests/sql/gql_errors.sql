# GQL statements refused before they run, through SQL: planning, binding and parameters.

include fixtures/person_graph.sql

# Stages, UNION and the outer SELECT.
query error each UNION query must have the same number of columns: UNION branch 2 returns 2 columns and branch 1 returns 1: every branch of a UNION returns the same columns, by name and in order (SQLSTATE 42601)
SELECT * FROM GRAPH_TABLE (g MATCH (p:person) RETURN p.age AS x UNION MATCH (p:person) RETURN p.age AS x, p.name AS z)

query error UNION column 1 is `x` in branch 1 and `y` in branch 2: every branch of a UNION returns the same columns, by name and in order (SQLSTATE 42804)
SELECT * FROM GRAPH_TABLE (g MATCH (p:person) RETURN p.age AS x UNION MATCH (p:person) RETURN p.age AS y)

query error UNION column `x` is a value of type TEXT in branch 2 and a value of type BIGINT in the branches before it, which do not unify: only BIGINT and DOUBLE PRECISION meet (as DOUBLE PRECISION); cast one side (SQLSTATE 42804)
SELECT * FROM GRAPH_TABLE (g MATCH (p:person) RETURN p.age AS x UNION ALL MATCH (p:person) RETURN p.name AS x)

query error ORDER BY position 2 is not in select list (SQLSTATE 42P10)
SELECT a FROM GRAPH_TABLE (g MATCH (p:person) RETURN p.age AS a) ORDER BY 2

query error GROUP BY position 0 is not in select list (SQLSTATE 42P10)
SELECT a FROM GRAPH_TABLE (g MATCH (p:person) RETURN p.age AS a) GROUP BY 0

query error unsupported: stage 1 returns two columns named `name`: the next stage names each column once; alias one (`AS other_name`)
SELECT * FROM GRAPH_TABLE (g MATCH (n:person) RETURN n.name, n.name NEXT RETURN 1 AS one)

query error unsupported: stage 1 returns `(n.age + 1)` without a name: a column the outer SELECT reads is named, `(n.age + 1) AS name`
SELECT x FROM GRAPH_TABLE (g MATCH (n:person) RETURN n.age + 1)

query error unsupported: ORDER BY n.age: under RETURN DISTINCT a sort key is a returned column, since DISTINCT compares whole returned rows (as SQL's SELECT DISTINCT)
SELECT * FROM GRAPH_TABLE (g MATCH (n:person) RETURN DISTINCT n.name AS m ORDER BY n.age)

query error unsupported: GROUP BY COUNT(*): a grouping key holds no aggregate
SELECT * FROM GRAPH_TABLE (g MATCH (n:person) RETURN n.name AS m GROUP BY COUNT(*))

query error unsupported: ORDER BY n: `n` is a node, which has no meaningful order; order by one of its properties, such as `n._key`, or by `ELEMENT_ID(n)`
SELECT * FROM GRAPH_TABLE (g MATCH (n:person) RETURN n.name AS m ORDER BY n)

# LET, FOR and CALL scopes.
query error `y` reads `x`, which the same LET assigns: every expression of one LET reads the scope before it; write a second LET (`LET x = ... LET y = ...`) (SQLSTATE 42703)
SELECT * FROM GRAPH_TABLE (g LET x = 1, y = x + 1 RETURN y AS y)

query error FOR v IN 5: 5 is BIGINT, not a list (SQLSTATE 42804)
SELECT * FROM GRAPH_TABLE (g FOR v IN 5 RETURN v AS v)

query error CALL imports `z`, which is not bound before the CALL (SQLSTATE 42703)
SELECT * FROM GRAPH_TABLE (g CALL (z) { MATCH (a:person WHERE a._key = 'k') RETURN a.name AS q } RETURN q AS q)

query error variable `z` is already bound in this stage (SQLSTATE 42712)
SELECT * FROM GRAPH_TABLE (g LET z = 1 CALL (z) { LET w = z RETURN z } RETURN z AS z)

query error unsupported: CALL inside an EXISTS body: an EXISTS asks only whether a row exists, so write the CALL's MATCH in the EXISTS body itself
SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE a._key = 'k') FILTER EXISTS { CALL () { MATCH (b:person WHERE b._key = 'j') RETURN b.name AS z } } RETURN 1 AS one)

# Seeds and patterns the planner does not take.
query error unsupported: a label scan of `person` with a predicate on `age`: no index answers it, and a scan that reads every row to test it is refused (GQL profile Q5, QL_CONTRACT §6). CREATE INDEX ON person USING btree (age) answers it; or start the pattern from a key (`_key = ...`) or from a bound variable; or, to scan on purpose, test it after the pattern with FILTER (`MATCH (n IS site) FILTER n.rating > 4` reads every row of the label and is budgeted, design §2.6)
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n.age <> 3) RETURN n.name AS x)

query error unsupported: `_key` is text and is compared with Int(5): a key seed looks up a text key
SELECT * FROM GRAPH_TABLE (g MATCH (p:person WHERE p._key = 5) RETURN p.age AS a)

# Inline predicates of a path search that name what is bound later.
query error unsupported: an inline predicate of this path pattern names `c`, which a later pattern binds: a selective pattern applies its inline predicates during the search, before that variable exists; write the condition in the MATCH's WHERE
SELECT * FROM GRAPH_TABLE (g MATCH ANY SHORTEST (a:person WHERE a._key = 'a')-[e:knows WHERE e.since = c.age]->(b), (c:person WHERE c._key = 'b') RETURN b.name AS b)

query error unsupported: an inline predicate of this path pattern names `c`, which a later pattern binds: a quantifier applies its inline predicates during the search, before that variable exists; write the condition in the MATCH's WHERE
SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE a._key = 'a')-[e:knows WHERE e.since = c.age]->{1,3}(b), (c:person WHERE c._key = 'b') RETURN b.name AS b)

query error unsupported: an inline predicate written inside a quantifier names `b`, which is bound after that quantifier: a condition inside a quantifier is tested at every iteration, so it can name only what is bound by then
SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE a._key = 'a')((x)-[f:knows WHERE f.since = b.age]->(y)){1,3}(b) RETURN b.name AS b)

query error unsupported: an edge COST is the weight ANY CHEAPEST minimises, and this path pattern has no ANY CHEAPEST selector: remove the COST, or write `ANY CHEAPEST` before the pattern
SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE a._key = 'a')-[e:knows COST e.since]->(b) RETURN b.name AS b)

# Names, functions and returned values.
query error `n` is a node, which SQL cannot represent; return `n._key` or `ELEMENT_ID(n)` (SQLSTATE 42804)
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN n AS n)

query error variable `m` is not bound in this stage: a GQL expression names a variable a MATCH, LET or FOR before it binds (SQLSTATE 42703)
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN m.name AS x)

query error function `NOSUCH` is not in the GQL expression pack, which holds ABS, SQRT, POWER, EXP, LN, LOWER, UPPER, TRIM, LENGTH, SUBSTRING, CONCAT, COALESCE, NULLIF, CAST, the aggregates COUNT, SUM, AVG, MIN, MAX and ARRAY_AGG, and the graph functions PATH_LENGTH, PATH_FIRST, PATH_LAST, NODES, EDGES, IS_ACYCLIC, IS_TRAIL, ELEMENT_ID, SOURCE_NODE_ID, DESTINATION_NODE_ID, LABELS, PROPERTY_NAMES and ARRAY_LENGTH (SQLSTATE 42883)
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN NOSUCH(1) AS x)

query error unsupported: a cast to BYTEA is not in the GQL expression pack
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN CAST(1 AS BYTEA) AS x)

query error syntax error at byte 83: expected `)`, found `end of statement`
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN n.name AS x

# Parameters are checked when an execution opens.
query error parameter: 2 parameter(s) given, but the statement takes 3: its highest parameter is $3
params: ["a", "b"]
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = $3) RETURN n.name AS x)

query error parameter: $1 is an OFFSET or LIMIT count: an integer from 0 to 9223372036854775807, not Int(-1)
params: [-1]
SELECT * FROM GRAPH_TABLE (g MATCH (n:person) RETURN n.name AS x LIMIT $1)

query error parameter: $1 is an OFFSET or LIMIT count: an integer from 0 to 9223372036854775807, not Text("x")
params: ["x"]
SELECT * FROM GRAPH_TABLE (g MATCH (n:person) RETURN n.name AS x LIMIT $1)

query x
params: [0]
SELECT * FROM GRAPH_TABLE (g MATCH (n:person) RETURN n.name AS x LIMIT $1)
----

# Grouping.
query error variable `n` must appear in GROUP BY or be used inside an aggregate: a grouped RETURN reads only its keys and its aggregates (SQLSTATE 42803)
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n._key = 'a') RETURN COUNT(n.name) + n.age AS x)
