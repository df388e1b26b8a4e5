# A date or time column answers in one text form wherever its value is answered: a row SELECT,
# a group key, DISTINCT, min and max, a GQL RETURN. A row without the member leaves it out.

statement ok
CREATE TABLE ev (d DATE, ts TIMESTAMPTZ, tl TIMESTAMP, n INT) WITH (index: none)

statement ok
INSERT INTO ev (_key, d, ts, tl, n) VALUES ('e1', '2024-01-01', '2024-03-01T10:00:00Z', '2024-03-01 10:00:00', 1), ('e2', '2024-01-03', '2024-03-02T10:00:00.5Z', '2024-03-02 10:00:00', 1)

statement ok
INSERT INTO ev (_key, n) VALUES ('e3', 2)

query _key d ts tl rowsort
SELECT _key, d, ts, tl FROM ev
----
{"_key": "e1", "d": "2024-01-01", "tl": "2024-03-01T10:00:00Z", "ts": "2024-03-01T10:00:00Z"}
{"_key": "e2", "d": "2024-01-03", "tl": "2024-03-02T10:00:00Z", "ts": "2024-03-02T10:00:00.500000Z"}
{"_key": "e3"}

query a b c e
SELECT min(d) AS a, max(d) AS b, min(ts) AS c, max(tl) AS e FROM ev
----
{"a": "2024-01-01", "b": "2024-01-03", "c": "2024-03-01T10:00:00Z", "e": "2024-03-02T10:00:00Z"}

query n first last
SELECT n, min(ts) AS first, max(ts) AS last FROM ev GROUP BY n
----
{"first": "2024-03-01T10:00:00Z", "last": "2024-03-02T10:00:00.500000Z", "n": 1}
{"first": null, "last": null, "n": 2}

query ts c rowsort
SELECT ts, count(*) AS c FROM ev GROUP BY ts
----
{"c": 1, "ts": "2024-03-01T10:00:00Z"}
{"c": 1, "ts": "2024-03-02T10:00:00.500000Z"}
{"c": 1, "ts": null}

query d rowsort
SELECT DISTINCT d FROM ev
----
{"d": "2024-01-01"}
{"d": "2024-01-03"}
{"d": null}

query tl rowsort
SELECT DISTINCT tl FROM ev
----
{"tl": "2024-03-01T10:00:00Z"}
{"tl": "2024-03-02T10:00:00Z"}
{"tl": null}

query k d ts tl rowsort
SELECT * FROM GRAPH_TABLE (base MATCH (e:ev) RETURN e._key AS k, e.d AS d, e.ts AS ts, e.tl AS tl)
----
{"d": "2024-01-01", "k": "e1", "tl": "2024-03-01T10:00:00Z", "ts": "2024-03-01T10:00:00Z"}
{"d": "2024-01-03", "k": "e2", "tl": "2024-03-02T10:00:00Z", "ts": "2024-03-02T10:00:00.500000Z"}
{"d": null, "k": "e3", "tl": null, "ts": null}

# A sum or mean of instants names no instant.
query error unsupported: sum(d): sum and avg take a numeric column
SELECT sum(d) AS s FROM ev

query error unsupported: avg(ts): sum and avg take a numeric column
SELECT avg(ts) AS s FROM ev

query error unsupported: sum(tl): sum and avg take a numeric column
SELECT n, sum(tl) AS s FROM ev GROUP BY n

statement ok
CREATE INDEX ev_d ON ev (d)

statement ok
CREATE INDEX ev_ts ON ev (ts)

# Read through an index, the same forms.
query a b
SELECT min(d) AS a, max(ts) AS b FROM ev
----
{"a": "2024-01-01", "b": "2024-03-02T10:00:00.500000Z"}

query d c rowsort
SELECT d, count(*) AS c FROM ev GROUP BY d
----
{"c": 1, "d": "2024-01-01"}
{"c": 1, "d": "2024-01-03"}
{"c": 1, "d": null}

query ts rowsort
SELECT DISTINCT ts FROM ev
----
{"ts": "2024-03-01T10:00:00Z"}
{"ts": "2024-03-02T10:00:00.500000Z"}
{"ts": null}

# An IN list takes what `=` takes: a date or an instant written as text.
query _key
SELECT _key FROM ev WHERE d = '2024-01-03'
----
{"_key": "e2"}

query _key rowsort
SELECT _key FROM ev WHERE d IN ('2024-01-03', '2024-01-01')
----
{"_key": "e1"}
{"_key": "e2"}

query _key
SELECT _key FROM ev WHERE ts IN ('2024-03-01T10:00:00Z')
----
{"_key": "e1"}

query _key
SELECT _key FROM ev WHERE NOT d IN ('2024-01-03')
----
{"_key": "e1"}

query n
params: ["2024-01-01"]
SELECT count(*) AS n FROM ev WHERE d IN ($1)
----
{"n": 1}
