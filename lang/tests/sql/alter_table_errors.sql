# ALTER TABLE statements the compiler refuses, run end to end: the layout stays as it was.

statement ok
CREATE TABLE e (a TEXT, b INT, d TIMESTAMPTZ DEFAULT now() NOT NULL, v VECTOR(3))

statement ok
CREATE INDEX by_b ON e (b)

statement ok
CREATE TABLE p (a TEXT)

statement ok
INSERT INTO p (_key, a) VALUES ('k1', 'x')

statement ok
CREATE TABLE q (z TEXT) WITH (index: none)

statement ok
CREATE INDEX e_z_btree ON q (z)

statement ok
CREATE INDEX e_n2_btree ON q (z)

statement ok
CREATE TABLE follows (src TEXT REFERENCES p, dst TEXT REFERENCES p, w INT, PRIMARY KEY (src, dst))

statement error refused: `ADD COLUMN ... NOT NULL` is Tier 3 -- QL_CONTRACT §2: every existing row would read MISSING for the new column, so the constraint is false the moment it is recorded. Add the column with a DEFAULT, or add it nullable and fill it.
ALTER TABLE p ADD COLUMN n TEXT NOT NULL

statement error unsupported: column `_x`: names beginning with `_` are reserved (`_id`, `_key`, `_collection`)
ALTER TABLE e ADD COLUMN _x INT

statement error engine: ADD COLUMN a: `e` already has that column
ALTER TABLE e ADD COLUMN a INT

statement error unsupported: ADD COLUMN ... PRIMARY KEY: the external key is chosen when a row is put and is not a column the catalog can promote afterwards
ALTER TABLE e ADD COLUMN k TEXT PRIMARY KEY

statement error unsupported: ADD COLUMN u ... UNIQUE: the unique index is its own statement, ALTER TABLE e ADD UNIQUE (u), after the column is added
ALTER TABLE e ADD COLUMN u TEXT UNIQUE

statement error unsupported: ADD COLUMN r ... REFERENCES: an edge table's ends are the REFERENCES columns of its CREATE TABLE, and a row table has none
ALTER TABLE e ADD COLUMN r TEXT REFERENCES p

statement error engine: no collection named `missing`
ALTER TABLE missing ADD COLUMN n INT

statement error engine: no column `nosuch` in `e`
ALTER TABLE e DROP COLUMN nosuch

statement error refused: `RENAME COLUMN` is Tier 3 -- QL_CONTRACT §2: a dense row decodes under the IMMUTABLE layout it was written with, and that layout carries the old name, so every existing row would read MISSING under the new one. Renaming a populated column needs every row rewritten and there is no bounded resumable rewrite atomic. On an empty collection it is the ordinary descriptor rewrite.
ALTER TABLE p RENAME COLUMN a TO b

statement error unsupported: RENAME COLUMN a TO z: the automatic index would be re-earned as `e_z_btree`, and that name is already an index in this database; drop that index first or choose another column name
ALTER TABLE e RENAME COLUMN a TO z

statement error unsupported: RENAME COLUMN b: the index `by_b` names `b` in its own descriptor, and there is no atomic that rewrites an index descriptor's field; DROP INDEX by_b first and create it again on `n`
ALTER TABLE e RENAME COLUMN b TO n

statement error engine: RENAME COLUMN a TO b: `e` already has a column `b`
ALTER TABLE e RENAME COLUMN a TO b

statement error engine: no column `nosuch` in `e`
ALTER TABLE e RENAME COLUMN nosuch TO n

statement error engine: ALTER TABLE e RENAME TO p: a collection named `p` already exists
ALTER TABLE e RENAME TO p

statement error refused: `ALTER COLUMN b TYPE TEXT (Int -> Text)` is Tier 3 -- QL_CONTRACT §2: a Kind change rewrites every row and re-encodes every scalar index key -- work proportional to the collection, and no bounded resumable rewrite atomic exists. Within one Kind (INT <-> BIGINT, REAL <-> DOUBLE PRECISION) it is Tier 1 and changes the declared spelling only.
ALTER TABLE e ALTER COLUMN b TYPE TEXT

statement error refused: `ALTER COLUMN v TYPE VECTOR(4) (Vector(3) -> Vector(4))` is Tier 3 -- QL_CONTRACT §2: a Kind change rewrites every row and re-encodes every scalar index key -- work proportional to the collection, and no bounded resumable rewrite atomic exists. Within one Kind (INT <-> BIGINT, REAL <-> DOUBLE PRECISION) it is Tier 1 and changes the declared spelling only.
ALTER TABLE e ALTER COLUMN v TYPE VECTOR(4)

statement error engine: no column `nosuch` in `e`
ALTER TABLE e ALTER COLUMN nosuch TYPE BIGINT

statement error unsupported: ADD COLUMN n ... NOT NULL: `follows` is an edge table, whose existing edges would lack the column; add it with a DEFAULT, or add it nullable
ALTER TABLE follows ADD COLUMN n INT NOT NULL

statement error unsupported: RENAME COLUMN w TO weight: `follows` is an edge table, whose edges hold their ends and properties by column name and are not rows the emptiness check can see, so every existing edge would keep the old name
ALTER TABLE follows RENAME COLUMN w TO weight

statement error unsupported: DROP COLUMN dst: `dst` is an end or a PRIMARY KEY column of edge table `follows`, which every edge of it needs
ALTER TABLE follows DROP COLUMN dst
