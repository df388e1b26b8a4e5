# A cast of a column to its own type is the column itself, for every kind.

statement ok
CREATE TABLE c (f BOOLEAN, n INT, r REAL, s TEXT, j JSONB, d DATE, ts TIMESTAMPTZ) WITH (index: none)

statement ok
INSERT INTO c (_key, f, n, r, s, j, d, ts) VALUES ('a', true, 3, 1.5, 'x', '{"k": 1}', '2024-01-02', '2024-01-02T03:04:05Z')

query f g n r s j j0 d ts
SELECT f::boolean AS f, f::bool AS g, n::int4 AS n, r::float4 AS r, s::varchar AS s, j::jsonb AS j, j AS j0, d::date AS d, ts::timestamptz AS ts FROM c
----
{"d": "2024-01-02", "f": true, "g": true, "j": "{\"k\": 1}", "j0": "{\"k\": 1}", "n": 3, "r": 1.5, "s": "x", "ts": "2024-01-02T03:04:05Z"}

query n m
SELECT n::smallint AS n, n::int8 AS m FROM c
----
{"m": 3, "n": 3}

query error unsupported: cast `::BOOLEAN` has no Tier-1 meaning here
SELECT n::boolean AS b FROM c

query error unsupported: cast `::JSON` has no Tier-1 meaning here
SELECT s::json AS b FROM c

# In WHERE, a column's identity cast binds as the column does.
statement ok
CREATE TABLE w (f BOOLEAN, n INT)

statement ok
INSERT INTO w (_key, f, n) VALUES ('a', true, 1), ('b', false, 2)

query _key
SELECT _key FROM w WHERE f::boolean = true
----
{"_key": "a"}

query _key
SELECT _key FROM w WHERE n::int8 = 2
----
{"_key": "b"}

query error unsupported: cast `::BOOL` has no Tier-1 meaning here
SELECT _key FROM w WHERE n::bool = true
