# INSERT statements the compiler refuses, run end to end: nothing is written.

statement ok
CREATE TABLE t (name TEXT, n INT, d DATE, v VECTOR(3), p GEOMETRY(Point, 4326), j JSONB) WITH (index: none)

statement ok
CREATE TABLE person (name TEXT) WITH (index: none)

statement ok
CREATE TABLE follows (src TEXT REFERENCES person, dst TEXT REFERENCES person, since TIMESTAMPTZ, w REAL, PRIMARY KEY (src, dst))

statement ok
CREATE TABLE likes (src TEXT REFERENCES person, dst TEXT REFERENCES person, since TIMESTAMPTZ, w REAL)

statement error unsupported: INSERT INTO t VALUES with no column list: name the columns, `_key` among them
INSERT INTO t VALUES ('a')

statement error unsupported: INSERT INTO missing VALUES with no column list: name the columns, `_key` among them
INSERT INTO missing VALUES ('a')

statement error unsupported: INSERT INTO crm.users VALUES with no column list: name the columns, `_key` among them
INSERT INTO crm.users VALUES ('a')

statement error engine: no collection named `missing`
INSERT INTO missing (_key) VALUES ('a')

statement error engine: no collection named `crm.users`
INSERT INTO crm.users (_key) VALUES ('a')

statement error unsupported: INSERT INTO t names no `_key` and its first column `n` is not TEXT: a row's key is a string, so either name `_key` or put the TEXT PRIMARY KEY first
INSERT INTO t (n, name) VALUES (1, 'a')

statement error engine: no column `nope` in this collection
INSERT INTO t (nope, n) VALUES ('a', 1)

statement error engine: no column `nope` in this collection
INSERT INTO t (_key, nope) VALUES ('k', 1)

statement error expected text and the literal is 1 (SQLSTATE 42804)
INSERT INTO t (_key, n) VALUES (1, 1)

statement error parameter: expected text, found 1
params: [1]
INSERT INTO t (_key, n) VALUES ($1, 1)

statement error `n` is an integer column and the literal is "x" (SQLSTATE 42804)
INSERT INTO t (_key, n) VALUES ('a', 1), ('b', 'x')

statement error `n` is an integer column and the literal is 9223372036854775808 (SQLSTATE 42804)
INSERT INTO t (_key, n) VALUES ('a', 9223372036854775808)

statement error `n` is an integer column and the literal is 3.0 (SQLSTATE 42804)
INSERT INTO t (_key, n) VALUES ('a', 3.0)

statement error `d` is declared DATE, which is midnight UTC of its day; `"2024-05-01 10:00:00"` carries a time of day and would be truncated silently (SQLSTATE 42804)
INSERT INTO t (_key, d) VALUES ('a', '2024-05-01 10:00:00')

statement error `v` is VECTOR(3) and the literal has 2 dimension(s) (SQLSTATE 42804)
INSERT INTO t (_key, v) VALUES ('a', '[1,2]')

statement error `p` is GEOMETRY(Point,4326) and the literal is not a Point (SQLSTATE 42804)
INSERT INTO t (_key, p) VALUES ('a', 'LINESTRING(0 0,1 1)')

statement error `p`: longitude is outside [-180, 180] (SQLSTATE 42804)
INSERT INTO t (_key, p) VALUES ('a', 'POINT(500 0)')

# A geometry text the readers refuse carries one prefix: the literal's, or the parameter's.
statement error `p`: WKB: hex text has an odd number of digits (SQLSTATE 42804)
INSERT INTO t (_key, p) VALUES ('a', 'ABC')

statement error parameter: `p`: WKB: hex text has an odd number of digits
params: ["ABC"]
INSERT INTO t (_key, p) VALUES ('a', $1)

statement error `p`: GeoJSON: invalid JSON text: malformed JSON (SQLSTATE 42804)
INSERT INTO t (_key, p) VALUES ('a', '{"type":')

statement error unsupported: `p`: a geometry of SRID 3857: storage is WGS84 (SRID 4326); ST_Transform is Tier 2
INSERT INTO t (_key, p) VALUES ('a', 'SRID=3857;POINT(1 2)')

statement error unsupported: ON CONFLICT () on `t`: the conflict target of a table of rows is its key, `_key`
INSERT INTO t (_key) VALUES ('a') ON CONFLICT DO NOTHING

statement error unsupported: ON CONFLICT (name) on `t`: the conflict target of a table of rows is its key, `_key`
INSERT INTO t (_key, name) VALUES ('a', 'b') ON CONFLICT (name) DO NOTHING

statement error unsupported: ON CONFLICT (_key, n) on `t`: the conflict target of a table of rows is its key, `_key`
INSERT INTO t (_key, n) VALUES ('a', 1) ON CONFLICT (_key, n) DO NOTHING

statement error unsupported: ON CONFLICT DO UPDATE SET name: the key is the row's identity; a new key is a new row
INSERT INTO t (name, n) VALUES ('a', 1) ON CONFLICT (_key) DO UPDATE SET name = EXCLUDED.name

statement error syntax error at byte 0: row 1 has 5 value(s) for 4 column(s) of `follows`
INSERT INTO follows VALUES ('a', 'b', 1, 0.5, 9)

statement error syntax error at byte 0: row 2 has 3 value(s) for 4 column(s) of `follows`
INSERT INTO follows VALUES ('a', 'b', 1, 0.5), ('a', 'c', 1)

statement error `src` names a row by its TEXT key, not 1 (SQLSTATE 42804)
INSERT INTO follows (src, dst) VALUES (1, 'b')

statement error `w` is REAL and the literal is "x" (SQLSTATE 42804)
INSERT INTO follows (src, w) VALUES ('a', 'x')

statement error engine: no column `nope` in this collection
INSERT INTO follows (src, nope) VALUES ('a', 1)

statement error unsupported: ON CONFLICT (src) on `follows`: the conflict target is the table's PRIMARY KEY (src, dst)
INSERT INTO follows (src, dst) VALUES ('a', 'b') ON CONFLICT (src) DO NOTHING

statement error unsupported: ON CONFLICT (src, src) on `follows`: the conflict target is the table's PRIMARY KEY (src, dst)
INSERT INTO follows (src, dst) VALUES ('a', 'b') ON CONFLICT (src, src) DO NOTHING

statement error unsupported: ON CONFLICT (src, dst) on `likes`: the conflict target is the table's PRIMARY KEY ()
INSERT INTO likes (src, dst) VALUES ('a', 'b') ON CONFLICT (src, dst) DO NOTHING

query n
SELECT count(*) AS n FROM t
----
{"n": 0}
