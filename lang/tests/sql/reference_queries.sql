# The reference's examples of SELECT, aggregates, writes, edges, settings and the catalog
# (docs/lang/QL_CONTRACT.md): every statement here is quoted there.

statement ok
CREATE TABLE sales (region TEXT, amount INT, price REAL)

statement ok
INSERT INTO sales (_key, region, amount, price) VALUES ('s1', 'east', 10, 1.5), ('s2', 'west', 5, 2.5), ('s3', 'east', 7, 0.5), ('s4', 'north', 1, 4.0)

query _key amount
SELECT _key, amount FROM sales WHERE amount BETWEEN 5 AND 10 ORDER BY amount DESC LIMIT 2
----
{"_key":"s1","amount":10}
{"_key":"s3","amount":7}

query _key
SELECT _key FROM sales WHERE region IN ('east', 'north') AND amount > 5
----
{"_key":"s3"}
{"_key":"s1"}

query _key rowsort
SELECT _key FROM sales WHERE region = 'east' OR price < 3.0
----
{"_key":"s1"}
{"_key":"s2"}
{"_key":"s3"}

query _key rowsort
SELECT _key FROM sales WHERE region LIKE 'ea%'
----
{"_key":"s1"}
{"_key":"s3"}

query error refused: `LIKE` is Tier 2 -- QL_CONTRACT §3: `LIKE 'abc%'` is a text-key PREFIX range and is accepted*
SELECT _key FROM sales WHERE region LIKE '%st'

query _key rowsort
SELECT _key FROM sales WHERE starts_with(region, 'no')
----
{"_key":"s4"}

query region n total mean rowsort
SELECT region, count(*) AS n, sum(amount) AS total, avg(price) AS mean FROM sales GROUP BY region
----
{"mean":1.0,"n":2,"region":"east","total":17}
{"mean":4.0,"n":1,"region":"north","total":1}
{"mean":2.5,"n":1,"region":"west","total":5}

query region total
SELECT region, sum(amount) AS total FROM sales GROUP BY region HAVING sum(amount) > 5 ORDER BY total DESC
----
{"region":"east","total":17}

query n
SELECT count(*) AS n FROM sales WHERE amount >= 5
----
{"n":3}

query _key amount
SELECT _key, amount FROM sales WHERE amount > 5 ORDER BY amount LIMIT 1
----
{"_key":"s3","amount":7}

statement ok
CREATE TABLE bare (n INT, label TEXT) WITH (index: none)

statement ok
INSERT INTO bare (_key, n, label) VALUES ('x', 2, 'two'), ('y', 1, 'one')

query _key n rowsort
SELECT _key, n FROM bare LIMIT 10
----
{"_key":"x","n":2}
{"_key":"y","n":1}

query _key
SELECT _key FROM bare WHERE _key IN ('x', 'z')
----
{"_key":"x"}

query error unsupported: a scalar index on `n` does not exist. QL_CONTRACT §6*
SELECT _key FROM bare WHERE n = 2

query error unsupported: a scalar index on `n` does not exist. QL_CONTRACT §6*
SELECT _key FROM bare ORDER BY n LIMIT 1

statement ok
CREATE INDEX bare_n ON bare (n)

query _key n
SELECT _key, n FROM bare WHERE n = 2
----
{"_key":"x","n":2}

query error refused: `ORDER BY <two keys>` is Tier 3 -- QL_CONTRACT §5 deviation 3: ORDER BY takes ONE key*
SELECT _key FROM sales ORDER BY amount, price

query error refused: `OFFSET` is Tier 2 -- QL_CONTRACT §5 deviation 4: OFFSET is a keyset continuation, never a skip count.*
SELECT _key FROM sales LIMIT 2 OFFSET 2

query error refused: `GROUP BY <two keys>` is Tier 3 -- QL_CONTRACT §4.7: GROUP BY takes ONE key.*
SELECT region, price, count(*) AS n FROM sales GROUP BY region, price

statement ok
UPDATE sales SET amount = amount + 1 WHERE region = 'north'

statement ok
DELETE FROM sales WHERE amount < 6

query _key rowsort
SELECT _key FROM sales
----
{"_key":"s1"}
{"_key":"s3"}

statement ok
INSERT INTO sales (_key, region, amount) VALUES ('s1', 'east', 11) ON CONFLICT (_key) DO UPDATE SET amount = excluded.amount

query amount
SELECT amount FROM sales WHERE _key = 's1'
----
{"amount":11}

statement ok
INSERT INTO sales (_key, region, amount) VALUES ('s1', 'east', 99) ON CONFLICT (_key) DO NOTHING

statement ok
CREATE TABLE person (name TEXT)

statement ok
CREATE TABLE knows (src TEXT REFERENCES person, dst TEXT REFERENCES person, since INT, PRIMARY KEY (src, dst))

statement ok
CREATE PROPERTY GRAPH social VERTEX TABLES (person) EDGE TABLES (knows SOURCE KEY (src) REFERENCES person DESTINATION KEY (dst) REFERENCES person)

statement ok
INSERT INTO person (_key, name) VALUES ('a', 'ann'), ('b', 'bob'), ('c', 'cy')

statement ok
INSERT INTO knows (src, dst, since) VALUES ('a', 'b', 2020), ('b', 'c', 2021)

query src dst since rowsort
SELECT src, dst, since FROM knows WHERE src = 'a'
----
{"dst":"b","since":2020,"src":"a"}

statement error engine: InvalidInput("RESTRICT: row `a` cannot be deleted while graph edges reference it*
DELETE FROM person WHERE name = 'ann'

statement ok
DELETE FROM person WHERE name = 'ann' CASCADE

query src dst rowsort
SELECT src, dst FROM knows WHERE dst = 'c'
----
{"dst":"c","src":"b"}

query name family rowsort
SELECT name, family FROM db_indexes WHERE table = 'person'
----
{"family":"btree","name":"person_name_btree"}

query name rows
SELECT name, rows FROM db_tables WHERE name = 'person'
----
{"name":"person","rows":2}

query table_name
SELECT table_name FROM information_schema.tables WHERE table_name = 'sales'
----
{"table_name":"sales"}

statement ok
SET application_name = 'notes'

query application_name
SHOW application_name
----
{"application_name":""}

query server_version
SHOW server_version
----
{"server_version":"16.0"}

statement ok
SET LOCAL ef_search = 40
