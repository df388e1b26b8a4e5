# A REAL -0.0 is answered as stored, whatever shape the statement takes: a scalar index keys
# -0.0 and +0.0 alike, and min and max still answer the value the row holds.

statement ok
CREATE TABLE z (g INT, r REAL)

statement ok
INSERT INTO z (_key, g, r) VALUES ('a', 1, -0.0), ('b', 2, 0.0), ('c', 3, -0.0), ('c2', 3, 0.0), ('d', 4, -1.5)

query g lo hi
SELECT g, min(r) AS lo, max(r) AS hi FROM z GROUP BY g
----
{"g": 1, "hi": -0.0, "lo": -0.0}
{"g": 2, "hi": 0.0, "lo": 0.0}
{"g": 3, "hi": 0.0, "lo": -0.0}
{"g": 4, "hi": -1.5, "lo": -1.5}

query g lo hi
SELECT g, min(r) AS lo, max(r) AS hi FROM z WHERE r < 100 GROUP BY g
----
{"g": 1, "hi": -0.0, "lo": -0.0}
{"g": 2, "hi": 0.0, "lo": 0.0}
{"g": 3, "hi": 0.0, "lo": -0.0}
{"g": 4, "hi": -1.5, "lo": -1.5}

query lo hi
SELECT min(r) AS lo, max(r) AS hi FROM z WHERE g = 1
----
{"hi": -0.0, "lo": -0.0}

query lo
SELECT min(r) AS lo FROM z WHERE r > -1
----
{"lo": -0.0}

query lo
SELECT min(r) AS lo FROM z WHERE r >= 0
----
{"lo": -0.0}

query hi
SELECT max(r) AS hi FROM z WHERE r <= 0
----
{"hi": 0.0}

query g lo
SELECT g, min(r) AS lo FROM z GROUP BY g ORDER BY lo LIMIT 3
----
{"g": 4, "lo": -1.5}
{"g": 1, "lo": -0.0}
{"g": 3, "lo": -0.0}

query g lo
SELECT g, min(r) AS lo FROM z WHERE r < 100 GROUP BY g ORDER BY lo LIMIT 3
----
{"g": 4, "lo": -1.5}
{"g": 1, "lo": -0.0}
{"g": 3, "lo": -0.0}

query g lo
SELECT g, min(g) AS lo FROM z WHERE g = 1 GROUP BY g
----
{"g": 1, "lo": 1}

# A group key over an index holds one zero for both; its min and max still read the rows.
query r n lo hi rowsort
SELECT r, count(*) AS n, min(r) AS lo, max(r) AS hi FROM z GROUP BY r
----
{"hi": -1.5, "lo": -1.5, "n": 1, "r": -1.5}
{"hi": 0.0, "lo": -0.0, "n": 4, "r": 0.0}

query r lo
SELECT r, min(r) AS lo FROM z WHERE r = 0 GROUP BY r
----
{"lo": -0.0, "r": 0.0}
