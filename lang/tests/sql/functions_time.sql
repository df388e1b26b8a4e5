# Date and time functions over stored timestamps and dates.

statement ok
CREATE TABLE ev (name TEXT, created TIMESTAMPTZ, day DATE, n INT) WITH (index: none)

statement ok
INSERT INTO ev (_key, name, created, day, n) VALUES ('e1', 'one', '2024-01-02T10:00+05:30', '2024-01-02', 0), ('e2', 'two', '2024-01-02', '1969-12-31', -1)

query created day
SELECT created::text AS created, day::text AS day FROM ev WHERE _key = 'e1'
----
{"created": "2024-01-02T04:30:00Z", "day": "2024-01-02"}

query y dow trunc
SELECT EXTRACT(YEAR FROM created) AS y, EXTRACT(DOW FROM day) AS dow, date_trunc('day', created)::text AS trunc FROM ev WHERE _key = 'e1'
----
{"dow": 2, "trunc": "2024-01-02T00:00:00Z", "y": 2024}

query c
SELECT to_char(created, 'YYYY-MM') AS c FROM ev WHERE _key = 'e2'
----
{"c": "2024-01"}

query t
SELECT to_timestamp(n)::text AS t FROM ev WHERE _key = 'e2'
----
{"t": "1969-12-31T23:59:59Z"}

query d
SELECT created::date::text AS d FROM ev WHERE _key = 'e1'
----
{"d": "2024-01-02"}

query earlier
SELECT (created - interval '1 day')::text AS earlier FROM ev WHERE _key = 'e2'
----
{"earlier": "2024-01-01T00:00:00Z"}

query error unsupported: to_char(t, 'yyyy'): QL_CONTRACT §4.2 names the templates*
SELECT to_char(created, 'yyyy') AS c FROM ev WHERE _key = 'e1'

statement error parameter: `2024-01-02 10:00:00 +01:00` is not an ISO-8601 or Postgres date/time literal: write YYYY-MM-DD, or YYYY-MM-DD HH:MM:SS[.ffffff] with an optional Z or +HH:MM offset
INSERT INTO ev (_key, created) VALUES ('bad', '2024-01-02 10:00:00 +01:00')

restart

query created
SELECT created::text AS created FROM ev WHERE _key = 'e2'
----
{"created": "2024-01-02T00:00:00Z"}
