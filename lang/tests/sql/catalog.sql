# The emulated catalog relations read through SQL: information_schema, pg_catalog, the public
# geometry_columns and spatial_ref_sys, and the db_ relations, in an empty database and after
# each catalog change. OIDs are the FNV-1a values of the names, computed outside the library.

# An empty database: the three built-in schemas, in their fixed order.
query catalog_name schema_name schema_owner default_character_set_catalog default_character_set_schema default_character_set_name sql_path
SELECT * FROM information_schema.schemata
----
{"catalog_name": "zorvial", "schema_name": "public", "schema_owner": "postgres", "default_character_set_catalog": null, "default_character_set_schema": null, "default_character_set_name": "UTF8", "sql_path": null}
{"catalog_name": "zorvial", "schema_name": "pg_catalog", "schema_owner": "postgres", "default_character_set_catalog": null, "default_character_set_schema": null, "default_character_set_name": "UTF8", "sql_path": null}
{"catalog_name": "zorvial", "schema_name": "information_schema", "schema_owner": "postgres", "default_character_set_catalog": null, "default_character_set_schema": null, "default_character_set_name": "UTF8", "sql_path": null}

query oid nspname nspowner nspacl
SELECT * FROM pg_catalog.pg_namespace
----
{"oid": 2200, "nspname": "public", "nspowner": 10, "nspacl": null}
{"oid": 11, "nspname": "pg_catalog", "nspowner": 10, "nspacl": null}
{"oid": 13000, "nspname": "information_schema", "nspowner": 10, "nspacl": null}

# The bare name finds pg_catalog's relation too.
query nspname
SELECT nspname FROM pg_namespace
----
{"nspname": "public"}
{"nspname": "pg_catalog"}
{"nspname": "information_schema"}

# pg_type: the ten base types and seven array types, in OID order as built.
query oid typname typcategory typnamespace typlen typbyval typelem typarray
SELECT oid, typname, typcategory, typnamespace, typlen, typbyval, typelem, typarray FROM pg_type
----
{"oid": 16, "typname": "bool", "typcategory": "B", "typnamespace": 11, "typlen": 1, "typbyval": true, "typelem": 0, "typarray": 1000}
{"oid": 17, "typname": "bytea", "typcategory": "U", "typnamespace": 11, "typlen": -1, "typbyval": false, "typelem": 0, "typarray": 0}
{"oid": 20, "typname": "int8", "typcategory": "N", "typnamespace": 11, "typlen": 8, "typbyval": true, "typelem": 0, "typarray": 1016}
{"oid": 25, "typname": "text", "typcategory": "S", "typnamespace": 11, "typlen": -1, "typbyval": false, "typelem": 0, "typarray": 1009}
{"oid": 701, "typname": "float8", "typcategory": "N", "typnamespace": 11, "typlen": 8, "typbyval": true, "typelem": 0, "typarray": 1022}
{"oid": 1000, "typname": "_bool", "typcategory": "A", "typnamespace": 11, "typlen": -1, "typbyval": false, "typelem": 16, "typarray": 0}
{"oid": 1009, "typname": "_text", "typcategory": "A", "typnamespace": 11, "typlen": -1, "typbyval": false, "typelem": 25, "typarray": 0}
{"oid": 1016, "typname": "_int8", "typcategory": "A", "typnamespace": 11, "typlen": -1, "typbyval": false, "typelem": 20, "typarray": 0}
{"oid": 1022, "typname": "_float8", "typcategory": "A", "typnamespace": 11, "typlen": -1, "typbyval": false, "typelem": 701, "typarray": 0}
{"oid": 1082, "typname": "date", "typcategory": "D", "typnamespace": 11, "typlen": 4, "typbyval": true, "typelem": 0, "typarray": 1182}
{"oid": 1182, "typname": "_date", "typcategory": "A", "typnamespace": 11, "typlen": -1, "typbyval": false, "typelem": 1082, "typarray": 0}
{"oid": 1184, "typname": "timestamptz", "typcategory": "D", "typnamespace": 11, "typlen": 8, "typbyval": true, "typelem": 0, "typarray": 1185}
{"oid": 1185, "typname": "_timestamptz", "typcategory": "A", "typnamespace": 11, "typlen": -1, "typbyval": false, "typelem": 1184, "typarray": 0}
{"oid": 3802, "typname": "jsonb", "typcategory": "U", "typnamespace": 11, "typlen": -1, "typbyval": false, "typelem": 0, "typarray": 3807}
{"oid": 3807, "typname": "_jsonb", "typcategory": "A", "typnamespace": 11, "typlen": -1, "typbyval": false, "typelem": 3802, "typarray": 0}
{"oid": 18000, "typname": "geometry", "typcategory": "U", "typnamespace": 2200, "typlen": -1, "typbyval": false, "typelem": 0, "typarray": 0}
{"oid": 18001, "typname": "vector", "typcategory": "U", "typnamespace": 2200, "typlen": -1, "typbyval": false, "typelem": 0, "typarray": 0}

# Every column of one pg_type row.
query oid typname typnamespace typowner typlen typbyval typtype typcategory typispreferred typisdefined typdelim typrelid typelem typarray typnotnull typbasetype typtypmod typndims
SELECT * FROM pg_catalog.pg_type WHERE oid = 1184
----
{"oid": 1184, "typname": "timestamptz", "typnamespace": 11, "typowner": 10, "typlen": 8, "typbyval": true, "typtype": "b", "typcategory": "D", "typispreferred": false, "typisdefined": true, "typdelim": ",", "typrelid": 0, "typelem": 0, "typarray": 1185, "typnotnull": false, "typbasetype": 0, "typtypmod": -1, "typndims": 0}

# spatial_ref_sys: WGS 84 alone, with its 256-character OGC text.
query srid auth_name auth_srid srtext proj4text
SELECT * FROM spatial_ref_sys
----
{"srid": 4326, "auth_name": "EPSG", "auth_srid": 4326, "srtext": "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563,AUTHORITY[\"EPSG\",\"7030\"]],AUTHORITY[\"EPSG\",\"6326\"]],PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]],AUTHORITY[\"EPSG\",\"4326\"]]", "proj4text": "+proj=longlat +datum=WGS84 +no_defs"}

query n
SELECT length(srtext) AS n FROM public.spatial_ref_sys
----
{"n": 256}

query objoid classoid objsubid description
SELECT * FROM pg_description
----

# Every table-derived relation is empty without tables.
query name
SELECT name FROM db_tables
----

query name
SELECT name FROM db_columns
----

query name
SELECT name FROM db_indexes
----

query table_name
SELECT table_name FROM information_schema.tables
----

query column_name
SELECT column_name FROM information_schema.columns
----

query constraint_name
SELECT constraint_name FROM information_schema.table_constraints
----

query column_name
SELECT column_name FROM information_schema.key_column_usage
----

query relname
SELECT relname FROM pg_class
----

query attname
SELECT attname FROM pg_attribute
----

query indexrelid
SELECT indexrelid FROM pg_index
----

query indexname
SELECT indexname FROM pg_indexes
----

query conname
SELECT conname FROM pg_constraint
----

query tablename
SELECT tablename FROM pg_tables
----

query f_table_name
SELECT f_table_name FROM geometry_columns
----

# No graph feature: the base graph alone, and no edge shapes.
query name id
SELECT * FROM db_contexts
----
{"name": "(base graph)", "id": 0}

query edge_type from_table to_table context
SELECT * FROM db_edges
----

# The bare names tables and columns are left to user tables.
query error engine: no collection named `tables`
SELECT _key FROM tables

query error engine: no collection named `columns`
SELECT _key FROM columns

# User schemas follow the built-in ones in byte order, whatever their creation order; a
# schema's OID hashes its name and a zero byte.
statement ok
CREATE SCHEMA b

statement ok
CREATE SCHEMA a

query schema_name
SELECT schema_name FROM information_schema.schemata
----
{"schema_name": "public"}
{"schema_name": "pg_catalog"}
{"schema_name": "information_schema"}
{"schema_name": "a"}
{"schema_name": "b"}

query oid nspname
SELECT oid, nspname FROM pg_namespace
----
{"oid": 2200, "nspname": "public"}
{"oid": 11, "nspname": "pg_catalog"}
{"oid": 13000, "nspname": "information_schema"}
{"oid": 427434469, "nspname": "a"}
{"oid": 1776497504, "nspname": "b"}

# A schema alone is no table.
query name
SELECT name FROM db_tables
----

# A table without declared fields has the key column alone.
statement ok
CREATE TABLE bare (_key TEXT PRIMARY KEY)

statement ok
INSERT INTO bare (_key) VALUES ('k1'), ('k2')

query name rows fields
SELECT name, rows, fields FROM db_tables
----
{"name": "bare", "rows": 2, "fields": 1}

query table name kind declared_type position not_null has_default
SELECT * FROM db_columns
----
{"table": "bare", "name": "_key", "kind": "Text", "declared_type": "TEXT", "position": 1, "not_null": true, "has_default": false}

query table_catalog table_schema table_name column_name ordinal_position column_default is_nullable data_type character_maximum_length numeric_precision numeric_scale datetime_precision udt_catalog udt_schema udt_name
SELECT * FROM information_schema.columns
----
{"table_catalog": "zorvial", "table_schema": "public", "table_name": "bare", "column_name": "_key", "ordinal_position": 1, "column_default": null, "is_nullable": "NO", "data_type": "text", "character_maximum_length": null, "numeric_precision": null, "numeric_scale": null, "datetime_precision": null, "udt_catalog": "zorvial", "udt_schema": "pg_catalog", "udt_name": "text"}

query attrelid attname atttypid attstattarget attlen attnum attndims atttypmod attbyval attstorage attalign attnotnull atthasdef attidentity attgenerated attisdropped attislocal attinhcount attcollation
SELECT * FROM pg_attribute
----
{"attrelid": 1135240654, "attname": "_key", "atttypid": 25, "attstattarget": -1, "attlen": -1, "attnum": 1, "attndims": 0, "atttypmod": -1, "attbyval": false, "attstorage": "x", "attalign": "i", "attnotnull": true, "atthasdef": false, "attidentity": "", "attgenerated": "", "attisdropped": false, "attislocal": true, "attinhcount": 0, "attcollation": 0}

query table_catalog table_schema table_name table_type self_referencing_column_name reference_generation user_defined_type_catalog user_defined_type_schema user_defined_type_name is_insertable_into is_typed commit_action
SELECT * FROM information_schema.tables
----
{"table_catalog": "zorvial", "table_schema": "public", "table_name": "bare", "table_type": "BASE TABLE", "self_referencing_column_name": null, "reference_generation": null, "user_defined_type_catalog": null, "user_defined_type_schema": null, "user_defined_type_name": null, "is_insertable_into": "YES", "is_typed": "NO", "commit_action": null}

query constraint_catalog constraint_schema constraint_name table_catalog table_schema table_name constraint_type is_deferrable initially_deferred enforced
SELECT * FROM information_schema.table_constraints
----
{"constraint_catalog": "zorvial", "constraint_schema": "public", "constraint_name": "bare_pkey", "table_catalog": "zorvial", "table_schema": "public", "table_name": "bare", "constraint_type": "PRIMARY KEY", "is_deferrable": "NO", "initially_deferred": "NO", "enforced": "YES"}

query constraint_catalog constraint_schema constraint_name table_catalog table_schema table_name column_name ordinal_position position_in_unique_constraint
SELECT * FROM information_schema.key_column_usage
----
{"constraint_catalog": "zorvial", "constraint_schema": "public", "constraint_name": "bare_pkey", "table_catalog": "zorvial", "table_schema": "public", "table_name": "bare", "column_name": "_key", "ordinal_position": 1, "position_in_unique_constraint": null}

query oid relname relnamespace reltype relowner relam relpages reltuples reltoastrelid relhasindex relisshared relpersistence relkind relnatts relchecks relhasrules relhastriggers relhassubclass relrowsecurity relispopulated relreplident relispartition reltablespace relacl reloptions
SELECT * FROM pg_class
----
{"oid": 1135240654, "relname": "bare", "relnamespace": 2200, "reltype": 0, "relowner": 10, "relam": 0, "relpages": 0, "reltuples": 2.0, "reltoastrelid": 0, "relhasindex": false, "relisshared": false, "relpersistence": "p", "relkind": "r", "relnatts": 1, "relchecks": 0, "relhasrules": false, "relhastriggers": false, "relhassubclass": false, "relrowsecurity": false, "relispopulated": true, "relreplident": "d", "relispartition": false, "reltablespace": 0, "relacl": null, "reloptions": null}

query oid conname connamespace contype condeferrable condeferred convalidated conrelid contypid conindid conkey
SELECT * FROM pg_constraint
----
{"oid": 68310266, "conname": "bare_pkey", "connamespace": 2200, "contype": "p", "condeferrable": false, "condeferred": false, "convalidated": true, "conrelid": 1135240654, "contypid": 0, "conindid": 0, "conkey": "1"}

query schemaname tablename tableowner tablespace hasindexes hasrules hastriggers rowsecurity
SELECT * FROM pg_tables
----
{"schemaname": "public", "tablename": "bare", "tableowner": "postgres", "tablespace": null, "hasindexes": false, "hasrules": false, "hastriggers": false, "rowsecurity": false}

query f_table_name
SELECT f_table_name FROM geometry_columns
----

# The rows are the catalog as it is when the statement is prepared.
statement ok
DELETE FROM bare WHERE _key = 'k1'

query name rows
SELECT name, rows FROM db_tables
----
{"name": "bare", "rows": 1}

restart

query relname reltuples
SELECT relname, reltuples FROM pg_class
----
{"relname": "bare", "reltuples": 1.0}

statement ok
DROP TABLE bare

query name
SELECT name FROM db_tables
----

# Each declared type, the column rules, and the spatial columns.
statement ok
CREATE TABLE ev (at TIMESTAMP WITH TIME ZONE DEFAULT now() NOT NULL, day DATE, v VECTOR(3), p GEOMETRY(Point, 4326), g GEOMETRY(Polygon), n INT, r REAL, f BOOLEAN, j JSONB, s TEXT NOT NULL) WITH (index: none)

query table name kind declared_type position not_null has_default
SELECT * FROM db_columns
----
{"table": "ev", "name": "_key", "kind": "Text", "declared_type": "TEXT", "position": 1, "not_null": true, "has_default": false}
{"table": "ev", "name": "at", "kind": "Int", "declared_type": "TIMESTAMPTZ", "position": 2, "not_null": true, "has_default": true}
{"table": "ev", "name": "day", "kind": "Int", "declared_type": "DATE", "position": 3, "not_null": false, "has_default": false}
{"table": "ev", "name": "v", "kind": "Vector(3)", "declared_type": "VECTOR(3)", "position": 4, "not_null": false, "has_default": false}
{"table": "ev", "name": "p", "kind": "Point", "declared_type": "GEOMETRY(Point, 4326)", "position": 5, "not_null": false, "has_default": false}
{"table": "ev", "name": "g", "kind": "Geo", "declared_type": "GEOMETRY", "position": 6, "not_null": false, "has_default": false}
{"table": "ev", "name": "n", "kind": "Int", "declared_type": "BIGINT", "position": 7, "not_null": false, "has_default": false}
{"table": "ev", "name": "r", "kind": "Real", "declared_type": "DOUBLE PRECISION", "position": 8, "not_null": false, "has_default": false}
{"table": "ev", "name": "f", "kind": "Bool", "declared_type": "BOOLEAN", "position": 9, "not_null": false, "has_default": false}
{"table": "ev", "name": "j", "kind": "Json", "declared_type": "JSONB", "position": 10, "not_null": false, "has_default": false}
{"table": "ev", "name": "s", "kind": "Text", "declared_type": "TEXT", "position": 11, "not_null": true, "has_default": false}

query column_name ordinal_position column_default is_nullable data_type udt_schema udt_name
SELECT column_name, ordinal_position, column_default, is_nullable, data_type, udt_schema, udt_name FROM information_schema.columns WHERE table_name = 'ev'
----
{"column_name": "_key", "ordinal_position": 1, "column_default": null, "is_nullable": "NO", "data_type": "text", "udt_schema": "pg_catalog", "udt_name": "text"}
{"column_name": "at", "ordinal_position": 2, "column_default": "now()", "is_nullable": "NO", "data_type": "timestamp with time zone", "udt_schema": "pg_catalog", "udt_name": "timestamptz"}
{"column_name": "day", "ordinal_position": 3, "column_default": null, "is_nullable": "YES", "data_type": "date", "udt_schema": "pg_catalog", "udt_name": "date"}
{"column_name": "v", "ordinal_position": 4, "column_default": null, "is_nullable": "YES", "data_type": "USER-DEFINED", "udt_schema": "public", "udt_name": "vector"}
{"column_name": "p", "ordinal_position": 5, "column_default": null, "is_nullable": "YES", "data_type": "USER-DEFINED", "udt_schema": "public", "udt_name": "geometry"}
{"column_name": "g", "ordinal_position": 6, "column_default": null, "is_nullable": "YES", "data_type": "USER-DEFINED", "udt_schema": "public", "udt_name": "geometry"}
{"column_name": "n", "ordinal_position": 7, "column_default": null, "is_nullable": "YES", "data_type": "bigint", "udt_schema": "pg_catalog", "udt_name": "int8"}
{"column_name": "r", "ordinal_position": 8, "column_default": null, "is_nullable": "YES", "data_type": "double precision", "udt_schema": "pg_catalog", "udt_name": "float8"}
{"column_name": "f", "ordinal_position": 9, "column_default": null, "is_nullable": "YES", "data_type": "boolean", "udt_schema": "pg_catalog", "udt_name": "bool"}
{"column_name": "j", "ordinal_position": 10, "column_default": null, "is_nullable": "YES", "data_type": "jsonb", "udt_schema": "pg_catalog", "udt_name": "jsonb"}
{"column_name": "s", "ordinal_position": 11, "column_default": null, "is_nullable": "NO", "data_type": "text", "udt_schema": "pg_catalog", "udt_name": "text"}

query attrelid attname atttypid attlen attnum attbyval attstorage attnotnull atthasdef
SELECT attrelid, attname, atttypid, attlen, attnum, attbyval, attstorage, attnotnull, atthasdef FROM pg_attribute
----
{"attrelid": 845734979, "attname": "_key", "atttypid": 25, "attlen": -1, "attnum": 1, "attbyval": false, "attstorage": "x", "attnotnull": true, "atthasdef": false}
{"attrelid": 845734979, "attname": "at", "atttypid": 1184, "attlen": 8, "attnum": 2, "attbyval": true, "attstorage": "p", "attnotnull": true, "atthasdef": true}
{"attrelid": 845734979, "attname": "day", "atttypid": 1082, "attlen": 4, "attnum": 3, "attbyval": true, "attstorage": "p", "attnotnull": false, "atthasdef": false}
{"attrelid": 845734979, "attname": "v", "atttypid": 18001, "attlen": -1, "attnum": 4, "attbyval": false, "attstorage": "x", "attnotnull": false, "atthasdef": false}
{"attrelid": 845734979, "attname": "p", "atttypid": 18000, "attlen": -1, "attnum": 5, "attbyval": false, "attstorage": "x", "attnotnull": false, "atthasdef": false}
{"attrelid": 845734979, "attname": "g", "atttypid": 18000, "attlen": -1, "attnum": 6, "attbyval": false, "attstorage": "x", "attnotnull": false, "atthasdef": false}
{"attrelid": 845734979, "attname": "n", "atttypid": 20, "attlen": 8, "attnum": 7, "attbyval": true, "attstorage": "p", "attnotnull": false, "atthasdef": false}
{"attrelid": 845734979, "attname": "r", "atttypid": 701, "attlen": 8, "attnum": 8, "attbyval": true, "attstorage": "p", "attnotnull": false, "atthasdef": false}
{"attrelid": 845734979, "attname": "f", "atttypid": 16, "attlen": 1, "attnum": 9, "attbyval": true, "attstorage": "p", "attnotnull": false, "atthasdef": false}
{"attrelid": 845734979, "attname": "j", "atttypid": 3802, "attlen": -1, "attnum": 10, "attbyval": false, "attstorage": "x", "attnotnull": false, "atthasdef": false}
{"attrelid": 845734979, "attname": "s", "atttypid": 25, "attlen": -1, "attnum": 11, "attbyval": false, "attstorage": "x", "attnotnull": true, "atthasdef": false}

query f_table_catalog f_table_schema f_table_name f_geometry_column coord_dimension srid type
SELECT * FROM geometry_columns
----
{"f_table_catalog": "zorvial", "f_table_schema": "public", "f_table_name": "ev", "f_geometry_column": "p", "coord_dimension": 2, "srid": 4326, "type": "POINT"}
{"f_table_catalog": "zorvial", "f_table_schema": "public", "f_table_name": "ev", "f_geometry_column": "g", "coord_dimension": 2, "srid": 4326, "type": "GEOMETRY"}

query name rows fields
SELECT name, rows, fields FROM db_tables
----
{"name": "ev", "rows": 0, "fields": 11}

statement ok
DROP TABLE ev

# The index of each family and expression, in creation order, with the definitions that paste
# back; a name or a member that needs quoting is quoted.
statement ok
CREATE TABLE t (email TEXT, body TEXT, doc JSONB, n INT, v VECTOR(3), p GEOMETRY(Point, 4326), g GEOMETRY(Polygon)) WITH (index: none)

statement ok
CREATE INDEX t_email_lower ON t (lower(email))

statement ok
CREATE INDEX t_body_text ON t USING gin (to_tsvector('simple', body))

statement ok
CREATE INDEX t_doc_name ON t ((doc->>'name'))

statement ok
CREATE UNIQUE INDEX t_n_unique ON t (n)

statement ok
CREATE INDEX t_v_exact ON t USING exact (v)

statement ok
CREATE INDEX t_v_quantized ON t USING quantized (v)

statement ok
CREATE INDEX t_v_vamana ON t USING vamana (v)

statement ok
CREATE INDEX t_p ON t USING gist (p)

statement ok
CREATE INDEX t_g ON t USING gist (g)

statement ok
CREATE INDEX "Odd Name" ON t (n)

statement ok
CREATE INDEX t_doc_quote ON t ((doc->>'it''s'))

query table name family field expression state
SELECT * FROM db_indexes
----
{"table": "t", "name": "t_email_lower", "family": "btree", "field": "email", "expression": "lower", "state": "ready"}
{"table": "t", "name": "t_body_text", "family": "gin", "field": "body", "expression": null, "state": "ready"}
{"table": "t", "name": "t_doc_name", "family": "btree", "field": "doc", "expression": "->>'name'", "state": "ready"}
{"table": "t", "name": "t_n_unique", "family": "btree", "field": "n", "expression": null, "state": "ready"}
{"table": "t", "name": "t_v_exact", "family": "exact", "field": "v", "expression": null, "state": "ready"}
{"table": "t", "name": "t_v_quantized", "family": "quantized", "field": "v", "expression": null, "state": "ready"}
{"table": "t", "name": "t_v_vamana", "family": "vamana", "field": "v", "expression": null, "state": "ready"}
{"table": "t", "name": "t_p", "family": "gist", "field": "p", "expression": null, "state": "ready"}
{"table": "t", "name": "t_g", "family": "geometry", "field": "g", "expression": null, "state": "ready"}
{"table": "t", "name": "Odd Name", "family": "btree", "field": "n", "expression": null, "state": "ready"}
{"table": "t", "name": "t_doc_quote", "family": "btree", "field": "doc", "expression": "->>'it''s'", "state": "ready"}

query schemaname tablename indexname tablespace indexdef
SELECT * FROM pg_indexes
----
{"schemaname": "public", "tablename": "t", "indexname": "t_email_lower", "tablespace": null, "indexdef": "CREATE INDEX t_email_lower ON public.t USING btree (lower(email))"}
{"schemaname": "public", "tablename": "t", "indexname": "t_body_text", "tablespace": null, "indexdef": "CREATE INDEX t_body_text ON public.t USING gin (to_tsvector('simple', body))"}
{"schemaname": "public", "tablename": "t", "indexname": "t_doc_name", "tablespace": null, "indexdef": "CREATE INDEX t_doc_name ON public.t USING btree ((doc->>'name'))"}
{"schemaname": "public", "tablename": "t", "indexname": "t_n_unique", "tablespace": null, "indexdef": "CREATE UNIQUE INDEX t_n_unique ON public.t USING btree (n)"}
{"schemaname": "public", "tablename": "t", "indexname": "t_v_exact", "tablespace": null, "indexdef": "CREATE INDEX t_v_exact ON public.t USING exact (v)"}
{"schemaname": "public", "tablename": "t", "indexname": "t_v_quantized", "tablespace": null, "indexdef": "CREATE INDEX t_v_quantized ON public.t USING quantized (v vector_cosine_ops)"}
{"schemaname": "public", "tablename": "t", "indexname": "t_v_vamana", "tablespace": null, "indexdef": "CREATE INDEX t_v_vamana ON public.t USING vamana (v vector_cosine_ops)"}
{"schemaname": "public", "tablename": "t", "indexname": "t_p", "tablespace": null, "indexdef": "CREATE INDEX t_p ON public.t USING gist (p)"}
{"schemaname": "public", "tablename": "t", "indexname": "t_g", "tablespace": null, "indexdef": "CREATE INDEX t_g ON public.t USING gist (g)"}
{"schemaname": "public", "tablename": "t", "indexname": "Odd Name", "tablespace": null, "indexdef": "CREATE INDEX \"Odd Name\" ON public.t USING btree (n)"}
{"schemaname": "public", "tablename": "t", "indexname": "t_doc_quote", "tablespace": null, "indexdef": "CREATE INDEX t_doc_quote ON public.t USING btree ((doc->>'it''s'))"}

query indexrelid indrelid indnatts indnkeyatts indisunique indisprimary indisexclusion indimmediate indisclustered indisvalid indisready indislive indkey
SELECT * FROM pg_index
----
{"indexrelid": 1430082071, "indrelid": 206825124, "indnatts": 1, "indnkeyatts": 1, "indisunique": false, "indisprimary": false, "indisexclusion": false, "indimmediate": true, "indisclustered": false, "indisvalid": true, "indisready": true, "indislive": true, "indkey": "2"}
{"indexrelid": 192704935, "indrelid": 206825124, "indnatts": 1, "indnkeyatts": 1, "indisunique": false, "indisprimary": false, "indisexclusion": false, "indimmediate": true, "indisclustered": false, "indisvalid": true, "indisready": true, "indislive": true, "indkey": "3"}
{"indexrelid": 1555128109, "indrelid": 206825124, "indnatts": 1, "indnkeyatts": 1, "indisunique": false, "indisprimary": false, "indisexclusion": false, "indimmediate": true, "indisclustered": false, "indisvalid": true, "indisready": true, "indislive": true, "indkey": "4"}
{"indexrelid": 1585153985, "indrelid": 206825124, "indnatts": 1, "indnkeyatts": 1, "indisunique": true, "indisprimary": false, "indisexclusion": false, "indimmediate": true, "indisclustered": false, "indisvalid": true, "indisready": true, "indislive": true, "indkey": "5"}
{"indexrelid": 354363027, "indrelid": 206825124, "indnatts": 1, "indnkeyatts": 1, "indisunique": false, "indisprimary": false, "indisexclusion": false, "indimmediate": true, "indisclustered": false, "indisvalid": true, "indisready": true, "indislive": true, "indkey": "6"}
{"indexrelid": 1443868049, "indrelid": 206825124, "indnatts": 1, "indnkeyatts": 1, "indisunique": false, "indisprimary": false, "indisexclusion": false, "indimmediate": true, "indisclustered": false, "indisvalid": true, "indisready": true, "indislive": true, "indkey": "6"}
{"indexrelid": 671065758, "indrelid": 206825124, "indnatts": 1, "indnkeyatts": 1, "indisunique": false, "indisprimary": false, "indisexclusion": false, "indimmediate": true, "indisclustered": false, "indisvalid": true, "indisready": true, "indislive": true, "indkey": "6"}
{"indexrelid": 383395213, "indrelid": 206825124, "indnatts": 1, "indnkeyatts": 1, "indisunique": false, "indisprimary": false, "indisexclusion": false, "indimmediate": true, "indisclustered": false, "indisvalid": true, "indisready": true, "indislive": true, "indkey": "7"}
{"indexrelid": 1057818378, "indrelid": 206825124, "indnatts": 1, "indnkeyatts": 1, "indisunique": false, "indisprimary": false, "indisexclusion": false, "indimmediate": true, "indisclustered": false, "indisvalid": true, "indisready": true, "indislive": true, "indkey": "8"}
{"indexrelid": 965715842, "indrelid": 206825124, "indnatts": 1, "indnkeyatts": 1, "indisunique": false, "indisprimary": false, "indisexclusion": false, "indimmediate": true, "indisclustered": false, "indisvalid": true, "indisready": true, "indislive": true, "indkey": "5"}
{"indexrelid": 54249274, "indrelid": 206825124, "indnatts": 1, "indnkeyatts": 1, "indisunique": false, "indisprimary": false, "indisexclusion": false, "indimmediate": true, "indisclustered": false, "indisvalid": true, "indisready": true, "indislive": true, "indkey": "4"}

query relname relhasindex
SELECT relname, relhasindex FROM pg_class
----
{"relname": "t", "relhasindex": true}

query tablename hasindexes
SELECT tablename, hasindexes FROM pg_tables
----
{"tablename": "t", "hasindexes": true}

# A pasted definition makes the same index again.
statement ok
DROP INDEX t_doc_quote

statement ok
CREATE INDEX t_doc_quote ON public.t USING btree ((doc->>'it''s'))

query name field expression
SELECT name, field, expression FROM db_indexes WHERE name = 't_doc_quote'
----
{"name": "t_doc_quote", "field": "doc", "expression": "->>'it''s'"}

statement ok
DROP INDEX "Odd Name"

statement ok
CREATE INDEX "Odd Name" ON public.t USING btree (n)

query name family field
SELECT name, family, field FROM db_indexes WHERE name = 'Odd Name'
----
{"name": "Odd Name", "family": "btree", "field": "n"}

# A table of another schema: its display name is qualified, its OIDs hash schema and name,
# and its constraint keeps the bare table name.
statement ok
CREATE SCHEMA sales

statement ok
CREATE TABLE sales.t (a TEXT) WITH (index: none)

statement ok
CREATE INDEX st_a ON sales.t (a)

query name fields
SELECT name, fields FROM db_tables
----
{"name": "t", "fields": 8}
{"name": "sales.t", "fields": 2}

query table name position
SELECT "table", name, position FROM db_columns WHERE "table" = 'sales.t'
----
{"table": "sales.t", "name": "_key", "position": 1}
{"table": "sales.t", "name": "a", "position": 2}

query table name family field
SELECT "table", name, family, field FROM db_indexes WHERE name = 'st_a'
----
{"table": "sales.t", "name": "st_a", "family": "btree", "field": "a"}

query oid relname relnamespace
SELECT oid, relname, relnamespace FROM pg_class
----
{"oid": 206825124, "relname": "t", "relnamespace": 2200}
{"oid": 775412222, "relname": "t", "relnamespace": 779444470}

query oid conname connamespace conrelid
SELECT oid, conname, connamespace, conrelid FROM pg_constraint
----
{"oid": 179051452, "conname": "t_pkey", "connamespace": 2200, "conrelid": 206825124}
{"oid": 1865903850, "conname": "t_pkey", "connamespace": 779444470, "conrelid": 775412222}

query constraint_schema constraint_name table_schema table_name
SELECT constraint_schema, constraint_name, table_schema, table_name FROM information_schema.table_constraints
----
{"constraint_schema": "public", "constraint_name": "t_pkey", "table_schema": "public", "table_name": "t"}
{"constraint_schema": "sales", "constraint_name": "t_pkey", "table_schema": "sales", "table_name": "t"}

query schemaname tablename indexdef
SELECT schemaname, tablename, indexdef FROM pg_indexes WHERE indexname = 'st_a'
----
{"schemaname": "sales", "tablename": "t", "indexdef": "CREATE INDEX st_a ON sales.t USING btree (a)"}

query table_schema table_name
SELECT table_schema, table_name FROM information_schema.tables
----
{"table_schema": "public", "table_name": "t"}
{"table_schema": "sales", "table_name": "t"}

query attrelid attname
SELECT attrelid, attname FROM pg_attribute WHERE attrelid = 775412222
----
{"attrelid": 775412222, "attname": "_key"}
{"attrelid": 775412222, "attname": "a"}

query schema_name
SELECT schema_name FROM information_schema.schemata
----
{"schema_name": "public"}
{"schema_name": "pg_catalog"}
{"schema_name": "information_schema"}
{"schema_name": "a"}
{"schema_name": "b"}
{"schema_name": "sales"}

restart

query name
SELECT name FROM db_tables
----
{"name": "t"}
{"name": "sales.t"}

statement ok
DROP TABLE sales.t

statement ok
DROP TABLE t

# Tables but no graph feature: still the base graph alone and no edges.
statement ok
CREATE TABLE people (name TEXT) WITH (index: none)

statement ok
CREATE TABLE places (name TEXT) WITH (index: none)

query name id
SELECT * FROM db_contexts
----
{"name": "(base graph)", "id": 0}

query edge_type from_table to_table context
SELECT * FROM db_edges
----

# Edge tables: one row per distinct (type, source table, destination table, context), however
# many edges share it.
statement ok
INSERT INTO people (_key, name) VALUES ('a', 'ann'), ('b', 'bob'), ('c', 'cy')

statement ok
INSERT INTO places (_key, name) VALUES ('x', 'oslo')

statement ok
CREATE TABLE follows (src TEXT REFERENCES people, dst TEXT REFERENCES people)

statement ok
CREATE TABLE visits (src TEXT REFERENCES people, dst TEXT REFERENCES places)

statement ok
CREATE PROPERTY GRAPH g VERTEX TABLES (people, places) EDGE TABLES (follows SOURCE KEY (src) REFERENCES people DESTINATION KEY (dst) REFERENCES people, visits SOURCE KEY (src) REFERENCES people DESTINATION KEY (dst) REFERENCES places)

statement ok
INSERT INTO follows (src, dst) VALUES ('a', 'b'), ('a', 'c'), ('b', 'c')

statement ok
INSERT INTO visits (src, dst) VALUES ('a', 'x')

query edge_type from_table to_table context
SELECT * FROM db_edges
----
{"edge_type": "follows", "from_table": "people", "to_table": "people", "context": "(base graph)"}
{"edge_type": "visits", "from_table": "people", "to_table": "places", "context": "(base graph)"}

query name id
SELECT * FROM db_contexts
----
{"name": "(base graph)", "id": 0}

restart

query edge_type to_table
SELECT edge_type, to_table FROM db_edges
----
{"edge_type": "follows", "to_table": "people"}
{"edge_type": "visits", "to_table": "places"}
