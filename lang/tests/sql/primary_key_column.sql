# A TEXT PRIMARY KEY column and the row's external key are one value: an UPDATE may not part
# them, an INSERT takes the key from the column wherever the list names it, and a row written
# under another key than the column's value is refused.

statement ok
CREATE TABLE t (id TEXT PRIMARY KEY, v TEXT)

statement ok
INSERT INTO t (id, v) VALUES ('a', '1')

statement error unsupported: UPDATE ... SET id = ...: `id` is the row's key (its TEXT PRIMARY KEY holds the external key, and a new key is a new row); delete the row and insert it again
UPDATE t SET id = 'b' WHERE id = 'a'

statement error unsupported: UPDATE ... SET id = ...: `id` is the row's key (its TEXT PRIMARY KEY holds the external key, and a new key is a new row); delete the row and insert it again
UPDATE t SET v = '9', id = 'b' WHERE _key = 'a'

statement error unsupported: UPDATE ... SET id = ...: `id` is the row's key (its TEXT PRIMARY KEY holds the external key, and a new key is a new row); delete the row and insert it again
UPDATE t SET id = v || 'x' WHERE id = 'a'

query _key id v
SELECT _key, id, v FROM t
----
{"_key": "a", "id": "a", "v": "1"}

# Other columns still update, and the key column keeps the key.
statement ok
UPDATE t SET v = '2' WHERE id = 'a'

# The list names the key column second: the key comes from it.
statement ok
INSERT INTO t (v, id) VALUES ('3', 'b')

# Written through `_key`, the column is filled from the key.
statement ok
INSERT INTO t (_key, v) VALUES ('c', '4')

statement error `id` is the row's key, and this row gives it "other" under the key `d`: a row has one external key, so write the one value or leave `id` out (SQLSTATE 42804)
INSERT INTO t (_key, id, v) VALUES ('d', 'other', '5')

# Either value read through a `$n` makes it the parameter's fault.
statement error parameter: `id` is the row's key, and this row gives it "other" under the key `d`: a row has one external key, so write the one value or leave `id` out
params: ["other"]
INSERT INTO t (_key, id, v) VALUES ('d', $1, '5')

statement error parameter: `id` is the row's key, and this row gives it "other" under the key `d`: a row has one external key, so write the one value or leave `id` out
params: ["d"]
INSERT INTO t (_key, id, v) VALUES ($1, 'other', '5')

statement ok
INSERT INTO t (_key, id, v) VALUES ('e', 'e', '5')

statement error unsupported: ON CONFLICT DO UPDATE SET id: the key is the row's identity; a new key is a new row
INSERT INTO t (_key, id, v) VALUES ('e', 'e', '6') ON CONFLICT (_key) DO UPDATE SET id = EXCLUDED.id

statement ok
INSERT INTO t (id, v) VALUES ('e', '7') ON CONFLICT (id) DO UPDATE SET v = EXCLUDED.v

query id v
SELECT id, v FROM t WHERE _key = 'e'
----
{"id": "e", "v": "7"}

statement ok
DELETE FROM t WHERE _key = 'e'

statement error duplicate key value violates the primary key of `t`: Key (_key)=(a) already exists*
INSERT INTO t (id, v) VALUES ('a', '6')

query _key id v rowsort
SELECT _key, id, v FROM t
----
{"_key": "a", "id": "a", "v": "2"}
{"_key": "b", "id": "b", "v": "3"}
{"_key": "c", "id": "c", "v": "4"}

query _key
SELECT _key FROM t WHERE id = 'c'
----
{"_key": "c"}

restart

# The tie is kept in the catalog: it holds after a reopen, and SHOW CREATE TABLE gives it back.
statement error unsupported: UPDATE ... SET id = ...: `id` is the row's key (its TEXT PRIMARY KEY holds the external key, and a new key is a new row); delete the row and insert it again
UPDATE t SET id = 'z' WHERE _key = 'b'

query create_table
SHOW CREATE TABLE t
----
{"create_table": "CREATE TABLE t (\n  id TEXT PRIMARY KEY,\n  v TEXT\n) WITH (index: none);\nCREATE INDEX t_id_btree ON t USING btree (id);\nCREATE INDEX t_v_btree ON t USING btree (v);"}

# That text makes the same table again.
statement ok
DROP TABLE t

statement ok
CREATE TABLE t (
  id TEXT PRIMARY KEY,
  v TEXT
) WITH (index: none)

statement ok
CREATE INDEX t_id_btree ON t USING btree (id)

statement ok
INSERT INTO t (_key, v) VALUES ('k', '1')

query _key id
SELECT _key, id FROM t WHERE id = 'k'
----
{"_key": "k", "id": "k"}

statement error unsupported: UPDATE ... SET id = ...: `id` is the row's key (its TEXT PRIMARY KEY holds the external key, and a new key is a new row); delete the row and insert it again
UPDATE t SET id = 'z' WHERE _key = 'k'
