# An index whose build stopped before it finished stays building (here a row its key cannot
# hold stops the build; a crash leaves the same state, tested through the C interface). The
# CREATE INDEX of the same definition, under its name or another, runs that build again rather
# than answering that the index exists; another definition under its name is refused, naming
# the unfinished build and the statement that finishes it.

statement ok
CREATE TABLE d (t TEXT, n INT) WITH (index: none)

statement ok
INSERT INTO d (_key, t, n) VALUES ('a', 'apple', 1), ('b', 'banana', 2), ('long', 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx', 3)

statement error engine: InvalidInput("scalar Text index value exceeds 1024 UTF-8 bytes")
CREATE INDEX d_t ON d (t)

query name state
SELECT name, state FROM db_indexes
----
{"name":"d_t","state":"building (after 0)"}

statement error engine: CREATE INDEX d_t ON d: the index `d_t` is still building (after 0), a build that stopped before it finished, and its definition is another: `CREATE INDEX d_t ON d USING btree (t)`. Run that statement to finish its build, or DROP INDEX d_t first
CREATE INDEX d_t ON d (lower(t))

statement error engine: CREATE INDEX d_t ON d: the index `d_t` is still building (after 0)*
CREATE UNIQUE INDEX d_t ON d (t)

# The same definition runs the build again, which stops again on the same row.
statement error engine: InvalidInput("scalar Text index value exceeds 1024 UTF-8 bytes")
CREATE INDEX d_t ON d USING btree (t)

statement error engine: InvalidInput("scalar Text index value exceeds 1024 UTF-8 bytes")
CREATE INDEX ON d (t)

statement error engine: InvalidInput("scalar Text index value exceeds 1024 UTF-8 bytes")
CREATE INDEX another_name ON d (t)

restart

query name state
SELECT name, state FROM db_indexes
----
{"name":"d_t","state":"building (after 0)"}

statement error engine: InvalidInput("scalar Text index value exceeds 1024 UTF-8 bytes")
CREATE INDEX d_t ON d (t)

# Another index of the table is untouched by the stopped one; DROP INDEX removes the stopped one.
statement ok
CREATE INDEX d_n ON d (n)

statement ok
DROP INDEX d_t

query name state
SELECT name, state FROM db_indexes
----
{"name":"d_n","state":"ready"}

statement ok
DELETE FROM d WHERE n = 3

statement ok
CREATE INDEX d_t ON d (t)

query _key
SELECT _key FROM d WHERE t = 'banana'
----
{"_key":"b"}
