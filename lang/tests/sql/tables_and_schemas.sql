# CREATE, ALTER and DROP of tables and of schemas; each change survives a reopen.

statement ok
CREATE TABLE t (a TEXT, n INT)

statement ok
INSERT INTO t (_key, a, n) VALUES ('k1', 'x', 1)

statement error engine: *
CREATE TABLE t (b TEXT)

statement ok
CREATE TABLE IF NOT EXISTS t (b TEXT)

# ADD COLUMN with a default: rows written before it read the column as missing.
statement ok
ALTER TABLE t ADD COLUMN m INT

statement ok
INSERT INTO t (_key, a, m) VALUES ('k2', 'y', 7)

query _key m rowsort
SELECT _key, m FROM t
----
{"_key": "k1"}
{"_key": "k2", "m": 7}

restart

query _key a n m rowsort
SELECT _key, a, n, m FROM t
----
{"_key": "k1", "a": "x", "n": 1}
{"_key": "k2", "a": "y", "m": 7}

statement ok
ALTER TABLE t RENAME TO t2

query error engine: no collection named `t`
SELECT _key FROM t

query _key rowsort
SELECT _key FROM t2
----
{"_key": "k1"}
{"_key": "k2"}

# A table that must be empty for the change is refused once it holds a row.
statement error refused: `ADD COLUMN ... NOT NULL` is Tier 3*
ALTER TABLE t2 ADD COLUMN z TEXT NOT NULL

statement ok
DROP TABLE t2

query error engine: no collection named `t2`
SELECT _key FROM t2

statement ok
DROP TABLE IF EXISTS t2

restart

query error engine: no collection named `t2`
SELECT _key FROM t2

# Schemas.
statement ok
CREATE SCHEMA crm

statement ok
CREATE TABLE crm.users (name TEXT)

statement ok
INSERT INTO crm.users (_key, name) VALUES ('u1', 'ann')

restart

query _key name
SELECT _key, name FROM crm.users
----
{"_key": "u1", "name": "ann"}

statement error engine: *schema `crm` still holds*
DROP SCHEMA crm

statement error engine: *schema `public` cannot be dropped*
DROP SCHEMA public

statement ok
DROP TABLE crm.users

statement ok
DROP SCHEMA crm

statement error engine: no schema named `crm`
DROP SCHEMA crm

restart

statement error engine: no collection named `crm.users`
INSERT INTO crm.users (_key, name) VALUES ('u2', 'bob')

statement error engine: no collection named `missing`
DROP TABLE missing

statement error engine: no collection named `crm.missing`
DROP TABLE crm.missing
