# Row arithmetic (`+`, `-`) in SELECT and UPDATE: whole numbers that never pass the 64-bit
# range, a DATE moved by whole days, the operands refused before a row is read, and columns
# named like functions. A refused statement writes nothing.

statement ok
CREATE TABLE num (n BIGINT, r REAL, day DATE, ts TIMESTAMPTZ, t TEXT)

statement ok
INSERT INTO num (_key, n, r, day, ts, t) VALUES ('hi', 9223372036854775807, 1.5, '2024-01-31', '2024-01-02T10:00:00Z', 'x'), ('lo', -9223372036854775807, 2.0, '2024-03-01', '2024-01-02T10:00:00Z', 'y'), ('one', 1, 0.5, '2024-02-28', '2024-01-02T10:00:00Z', 'z')

# Within the range the arithmetic stores its exact result: the smallest integer is reached.
statement ok
UPDATE num SET n = n - 1 WHERE _key = 'lo'

query n
SELECT n FROM num WHERE _key = 'lo'
----
{"n": -9223372036854775808}

# Past either end of the range the statement fails and stores nothing.
statement error bigint out of range (SQLSTATE 22003)
UPDATE num SET n = n + 1 WHERE _key = 'hi'

statement error bigint out of range (SQLSTATE 22003)
UPDATE num SET n = n + 9223372036854775807 WHERE _key = 'one'

statement error bigint out of range (SQLSTATE 22003)
UPDATE num SET n = n - 1 WHERE _key = 'lo'

statement error bigint out of range (SQLSTATE 22003)
UPDATE num SET n = n + 9223372036854775806 WHERE n > 0

query error bigint out of range (SQLSTATE 22003)
SELECT n::bigint + 1 AS next FROM num WHERE _key = 'hi'

query next
SELECT n::bigint - 1 AS next FROM num WHERE _key = 'hi'
----
{"next": 9223372036854775806}

query _key n rowsort
SELECT _key, n FROM num
----
{"_key": "hi", "n": 9223372036854775807}
{"_key": "lo", "n": -9223372036854775808}
{"_key": "one", "n": 1}

# A DATE moves by whole days, forward from either side of `+` and back with `-`.
statement ok
UPDATE num SET day = day + 40 WHERE _key = 'hi'

statement ok
UPDATE num SET day = day - 1 WHERE _key = 'lo'

statement ok
UPDATE num SET day = 1 + day WHERE _key = 'one'

query _key day rowsort
SELECT _key, day FROM num
----
{"_key": "hi", "day": "2024-03-11"}
{"_key": "lo", "day": "2024-02-29"}
{"_key": "one", "day": "2024-02-29"}

statement error `1 - day`: a DATE cannot be subtracted from a number; write the DATE first (SQLSTATE 42883)
UPDATE num SET day = 1 - day WHERE _key = 'one'

statement error bigint out of range (SQLSTATE 22003)
UPDATE num SET day = day + 106751991 WHERE _key = 'one'

# A bare integer beside a timestamp has no unit; an interval says it.
statement error a bare integer beside `ts` (TIMESTAMPTZ) has no unit: write an interval, such as INTERVAL '1 day' or INTERVAL '40 microseconds' (SQLSTATE 42883)
UPDATE num SET ts = ts + 1 WHERE _key = 'one'

statement ok
UPDATE num SET ts = ts + INTERVAL '40 microseconds' WHERE _key = 'one'

query ts
SELECT ts FROM num WHERE _key = 'one'
----
{"ts": "2024-01-02T10:00:00.000040Z"}

# An operand that holds no whole number is refused by its column and declared type; a
# DOUBLE PRECISION value counts when it has no fraction.
statement error `r` is DOUBLE PRECISION and holds Float(1.5), and row arithmetic (`+`, `-`) takes whole numbers: BIGINT or INTEGER values, a DATE with a whole number of days, a DATE or TIMESTAMP[TZ] with an INTERVAL (SQLSTATE 42883)
UPDATE num SET r = r + 1 WHERE _key = 'hi'

statement error `r` is DOUBLE PRECISION and holds Float(1.5), and row arithmetic*
UPDATE num SET r = r + 1 WHERE r > 0

statement ok
UPDATE num SET r = r + 1 WHERE _key = 'lo'

query _key r rowsort
SELECT _key, r FROM num
----
{"_key": "hi", "r": 1.5}
{"_key": "lo", "r": 3.0}
{"_key": "one", "r": 0.5}

statement error `t` is TEXT, and row arithmetic (`+`, `-`) takes whole numbers*
UPDATE num SET n = t + 1 WHERE _key = 'hi'

statement error parameter: $1 is Float(1.5), and row arithmetic (`+`, `-`) takes whole numbers*
params: [1.5]
UPDATE num SET n = n + $1 WHERE _key = 'one'

statement ok
params: [2.0]
UPDATE num SET n = n + $1 WHERE _key = 'one'

query r n
SELECT r, n FROM num WHERE _key = 'one'
----
{"n": 3, "r": 0.5}

# A column named like a function is a column wherever no `(` follows it.
statement ok
CREATE TABLE person (age INT, length INT)

statement ok
INSERT INTO person (_key, age, length) VALUES ('p', 40, 2)

statement ok
UPDATE person SET age = age + 1 WHERE _key = 'p'

statement ok
UPDATE person SET length = age - length + 1 WHERE age = 41

query age length next t
SELECT age, length, age::int + length AS next, lower(age::text) AS t FROM person
----
{"age": 41, "length": 40, "next": 81, "t": "41"}

# Without a cast, a column followed by `+` or `-` starts the same row expression.
query next back sum
SELECT age + 1 AS next, person.age - length AS back, age + length AS sum FROM person
----
{"back": 1, "next": 42, "sum": 81}

query next
SELECT n + 1 AS next FROM num WHERE _key = 'one'
----
{"next": 4}

query error bigint out of range (SQLSTATE 22003)
SELECT n + 1 AS next FROM num WHERE _key = 'hi'

query error `r` is DOUBLE PRECISION and holds Float(1.5), and row arithmetic*
SELECT r + 1 AS next FROM num WHERE _key = 'hi'
