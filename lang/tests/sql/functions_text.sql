# Text functions over stored text.

statement ok
CREATE TABLE s (a TEXT, b TEXT, n INT, r REAL, f BOOLEAN) WITH (index: none)

statement ok
INSERT INTO s (_key, a, b, n, r, f) VALUES ('k', 'héllo', 'straße', 1, 2.5, true), ('csv', 'a,b,,c', 'ab', 3, 2.0, false)

query len sub up low
SELECT length(a) AS len, substring(a, 0, 3) AS sub, upper(b) AS up, lower('ÀB') AS low FROM s WHERE _key = 'k'
----
{"len": 5, "low": "àb", "sub": "hé", "up": "STRASSE"}

query last rep l
SELECT split_part(a, ',', -1) AS last, replace(b, '', '-') AS rep, left(a, 2) AS l FROM s WHERE _key = 'csv'
----
{"l": "a,", "last": "c", "rep": "-a-b-"}

query c e joined
SELECT concat('a', NULL, n, f, r) AS c, concat() AS e, a || '!' AS joined FROM s WHERE _key = 'k'
----
{"c": "a1true2.5", "e": "", "joined": "héllo!"}

query t
SELECT r::text AS t FROM s WHERE _key = 'csv'
----
{"t": "2"}

query error unsupported: lower() takes 1..=1 arguments and was given 2
SELECT lower(a, b) AS x FROM s WHERE _key = 'k'
