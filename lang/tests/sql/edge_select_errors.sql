# Edge-table SELECTs the compiler refuses, run end to end.

statement ok
CREATE TABLE people (name TEXT)

statement ok
CREATE TABLE follows (src TEXT REFERENCES people, dst TEXT REFERENCES people, since TIMESTAMPTZ, at TIMESTAMP, day DATE, w BIGINT)

statement ok
CREATE PROPERTY GRAPH g VERTEX TABLES (people) EDGE TABLES (follows SOURCE KEY (src) REFERENCES people DESTINATION KEY (dst) REFERENCES people)

statement error column `Src` does not exist in `follows` (SQLSTATE 42703)
SELECT Src FROM follows WHERE src = 'ann'

statement error column `nope` does not exist in `follows` (SQLSTATE 42703)
SELECT src FROM follows ORDER BY nope

statement error unsupported: the select list of edge table `follows` is `*` or its columns; Id is neither
SELECT _id FROM follows

statement error unsupported: the select list of edge table `follows` is `*` or its columns; Key is neither
SELECT src, _key FROM follows

statement error unsupported: the select list of edge table `follows` is `*` or its columns; Aggregate { function: Count, argument: Star } is neither
SELECT count(*) FROM follows

statement error unsupported: the select list of edge table `follows` is `*` or its columns; Divided { column: "w", divisor: 2 } is neither
SELECT w / 2 FROM follows

statement error column `nope` does not exist in `follows` (SQLSTATE 42703)
SELECT nope FROM follows ORDER BY other

statement error column `other` does not exist in `follows` (SQLSTATE 42703)
SELECT src FROM follows WHERE src = 'a' OR dst = 'b' ORDER BY other

statement error unsupported: a WHERE on edge table `follows` is `column = value` joined by AND, naming an end: the read is that end's edges (docs/core/EDGE_TABLES.md §5.1)
SELECT src FROM follows WHERE src = 'a' OR dst = 'b'

statement error engine: no column `nope` in this collection
SELECT src FROM follows WHERE src = 'ann' AND nope = 1

statement error `w` is an integer column and the literal is "heavy" (SQLSTATE 42804)
SELECT src FROM follows WHERE src = 'ann' AND w = 'heavy'

statement error unsupported: edge table `follows` is ordered by one of its columns
SELECT src FROM follows ORDER BY w <-> '[1,2]'
