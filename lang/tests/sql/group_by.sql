# Aggregates: whole-table folds, GROUP BY a column, HAVING, DISTINCT and the order of groups.

statement ok
CREATE TABLE sales (region TEXT, amount INT, price REAL)

statement ok
INSERT INTO sales (_key, region, amount, price) VALUES ('s1', 'east', 10, 1.5), ('s2', 'west', 5, 2.5), ('s3', 'east', 7, 0.5), ('s4', 'north', 1, 4.0), ('s5', 'west', 20, 1.0)

query n
SELECT count(*) AS n FROM sales
----
{"n": 5}

query total low high
SELECT sum(amount) AS total, min(amount) AS low, max(amount) AS high FROM sales
----
{"high": 20, "low": 1, "total": 43}

query n
SELECT count(*) AS n FROM sales WHERE amount > 6
----
{"n": 3}

query region n total
SELECT region, count(*) AS n, sum(amount) AS total FROM sales GROUP BY region
----
{"n": 2, "region": "east", "total": 17}
{"n": 1, "region": "north", "total": 1}
{"n": 2, "region": "west", "total": 25}

query region total
SELECT region, sum(amount) AS total FROM sales GROUP BY region HAVING sum(amount) > 10
----
{"region": "east", "total": 17}
{"region": "west", "total": 25}

query region
SELECT DISTINCT region FROM sales
----
{"region": "east"}
{"region": "north"}
{"region": "west"}

query region total
SELECT region, sum(amount) AS total FROM sales GROUP BY region ORDER BY total DESC LIMIT 2
----
{"region": "west", "total": 25}
{"region": "east", "total": 17}

restart

query region n
SELECT region, count(*) AS n FROM sales WHERE amount >= 5 GROUP BY region
----
{"n": 2, "region": "east"}
{"n": 2, "region": "west"}
