# EXPLAIN of row and aggregate SELECTs, each run to its end before its text is written, and of
# predicated UPDATE and DELETE, described and not run. The pool line counts the page accesses of
# the whole process, so its number is never compared.

statement ok
CREATE TABLE items (name TEXT, qty INT, price REAL, made TIMESTAMPTZ, meta JSONB) WITH (index: none)

statement ok
CREATE INDEX items_qty ON items (qty)

statement ok
CREATE INDEX items_name ON items (name)

statement ok
CREATE INDEX items_made ON items (made)

statement ok
CREATE INDEX items_lower_name ON items (lower(name))

statement ok
CREATE INDEX items_tier ON items ((meta->>'tier'))

statement ok
params: [{"tier": "gold"}, {"tier": "free"}, {"tier": "gold"}, {"tier": "free"}]
INSERT INTO items (_key, name, qty, price, made, meta) VALUES ('a', 'apple', 3, 1.5, '2026-01-02T03:04:05Z', $1), ('b', 'bread', 7, 2.25, '2026-02-01T00:00:00Z', $2), ('c', 'cheese', 7, 9.0, '2026-03-01T00:00:00Z', $3), ('d', 'butter', 12, 4.0, '2026-04-01T00:00:00Z', $4)

# The rows the EXPLAINs below count.
query _key name qty
SELECT _key, name, qty FROM items WHERE qty = 7 ORDER BY _id
----
{"_key": "b", "name": "bread", "qty": 7}
{"_key": "c", "name": "cheese", "qty": 7}

# A SELECT without EXPLAIN is explained too: no WHERE, no LIMIT, the scan note.
explain
SELECT name FROM items
----
driver: Entities
  walks: primary tree, every row of the collection
  note:  this driver is a SCAN by definition (QL_CONTRACT §6): its work is proportional to the collection, not to the candidates a predicate admits
filters: none
order: driver -- driver walk key Entity
limit: none
projection: name
rows: 4 in 1 page(s)
work: candidates=4 primary_reads=5 row_decodes=4 scalar_postings=0 spatial_postings=0 text_postings=0 text_tokens=0 graph_edges=0 graph_visited=0 vector_locators=0 vector_sidecars=0 vector_lanes=0 key_postings=0 groups=0 output_bytes=102
pool accesses (process total): *
range rewrites: none
row functions: none
rebind: yes -- every $n is a typed slot, so new parameters are written into this same plan

# Nothing matches: 0 rows in the one page that ran; `_key` alone projects ids and notes its cost.
explain
EXPLAIN SELECT _key FROM items WHERE qty = 100
----
driver: Scalar(IndexId(1))
  walks: scalar index items_qty (qty), = one encoded value
filters:
  [0] scalar items_qty (qty) = one encoded value -> index posting: the driving walk certifies it
order: driver -- driver walk key Scalar(IndexId(1))
limit: none
projection: ids only (no row is read for the answer itself)
rows: 0 in 1 page(s)
work: candidates=0 primary_reads=0 row_decodes=0 scalar_postings=1 spatial_postings=0 text_postings=0 text_tokens=0 graph_edges=0 graph_visited=0 vector_locators=0 vector_sidecars=0 vector_lanes=0 key_postings=0 groups=0 output_bytes=0
pool accesses (process total): *
notice: selecting `_key` costs one row read by id per returned row: a page cannot project the reserved field the external key lives in, so the key is fetched after the walk. `_id` is free
range rewrites: none
row functions: none
rebind: yes -- every $n is a typed slot, so new parameters are written into this same plan

# The run follows the bound parameters.
explain
params: [7]
EXPLAIN SELECT name, qty FROM items WHERE qty = $1 ORDER BY qty LIMIT 5
----
driver: Scalar(IndexId(1))
  walks: scalar index items_qty (qty), = one encoded value
filters:
  [0] scalar items_qty (qty) = one encoded value -> index posting: the driving walk certifies it
order: scalar -- items_qty (qty) Ascending
limit: 5
projection: name, qty
rows: 2 in 1 page(s)
work: candidates=2 primary_reads=2 row_decodes=2 scalar_postings=3 spatial_postings=0 text_postings=0 text_tokens=0 graph_edges=0 graph_visited=0 vector_locators=0 vector_sidecars=0 vector_lanes=0 key_postings=0 groups=0 output_bytes=79
pool accesses (process total): *
range rewrites: none
row functions: none
rebind: yes -- every $n is a typed slot, so new parameters are written into this same plan

explain
params: [3]
EXPLAIN SELECT name, qty FROM items WHERE qty = $1 ORDER BY qty LIMIT 5
----
driver: Scalar(IndexId(1))
  walks: scalar index items_qty (qty), = one encoded value
filters:
  [0] scalar items_qty (qty) = one encoded value -> index posting: the driving walk certifies it
order: scalar -- items_qty (qty) Ascending
limit: 5
projection: name, qty
rows: 1 in 1 page(s)
*

# Run as a statement of its own, an EXPLAIN answers its text too.
statement ok
EXPLAIN SELECT count(*) FROM items

# A LIKE prefix is a range rewrite: its header keeps the blank before the line feed.
explain
EXPLAIN SELECT _id FROM items WHERE name LIKE 'b%'
----
driver: Scalar(IndexId(2))
  walks: scalar index items_name (name), range lower [4 bytes, upper (4 bytes
filters:
  [0] scalar items_name (name) range lower [4 bytes, upper (4 bytes -> index posting: the driving walk certifies it
order: driver -- driver walk key Scalar(IndexId(2))
limit: none
projection: ids only (no row is read for the answer itself)
rows: 2 in 1 page(s)
work: candidates=2 primary_reads=0 row_decodes=0 scalar_postings=3 spatial_postings=0 text_postings=0 text_tokens=0 graph_edges=0 graph_visited=0 vector_locators=0 vector_sidecars=0 vector_lanes=0 key_postings=0 groups=0 output_bytes=26
pool accesses (process total): *
range rewrites: 
  LIKE over name, prefix 'b%' -> text-key prefix range on `name` (index-side)
row functions: none
rebind: yes -- every $n is a typed slot, so new parameters are written into this same plan

# A lower() rewrite and row functions, the declared time column's among them.
explain
EXPLAIN SELECT length(name), made FROM items WHERE lower(name) = 'apple'
----
driver: Scalar(IndexId(4))
  walks: scalar index items_lower_name (name), = one encoded value
filters:
  [0] scalar items_lower_name (name) = one encoded value -> index posting: the driving walk certifies it
order: driver -- driver walk key Scalar(IndexId(4))
limit: none
projection: name, made
rows: 1 in 1 page(s)
work: candidates=1 primary_reads=1 row_decodes=1 scalar_postings=2 spatial_postings=0 text_postings=0 text_tokens=0 graph_edges=0 graph_visited=0 vector_locators=0 vector_sidecars=0 vector_lanes=0 key_postings=0 groups=0 output_bytes=46
pool accesses (process total): *
range rewrites: 
  lower(name) = 'apple' -> scalar equality on `name` through the expression index over lower(col) (index-side)
row functions: 
  length(name) -> evaluated over this row's projected values, after the index-side stage (cost is proportional to the rows RETURNED)
  made -> ISO-8601 text (declared TIMESTAMPTZ, stored Int microseconds)
rebind: yes -- every $n is a typed slot, so new parameters are written into this same plan

# Two values folded at prepare: the rebind line gives both reasons in order, and the second
# filter is a membership set the run built.
explain
params: ["gold"]
EXPLAIN SELECT _key FROM items WHERE meta->>'tier' = $1 AND made < now()
----
driver: Scalar(IndexId(5))
  walks: scalar index items_tier (meta), = one encoded value
filters:
  [0] scalar items_tier (meta) = one encoded value -> index posting: the driving walk certifies it
  [1] scalar items_made (made) range lower unbounded bytes, upper (9 bytes -> membership set built from postings
order: driver -- driver walk key Scalar(IndexId(5))
limit: none
projection: ids only (no row is read for the answer itself)
rows: 2 in 1 page(s)
work: candidates=2 primary_reads=0 row_decodes=0 scalar_postings=8 spatial_postings=0 text_postings=0 text_tokens=0 graph_edges=0 graph_visited=0 vector_locators=0 vector_sidecars=0 vector_lanes=0 key_postings=0 groups=0 output_bytes=26
pool accesses (process total): *
notice: selecting `_key` costs one row read by id per returned row: a page cannot project the reserved field the external key lives in, so the key is fetched after the walk. `_id` is free
range rewrites: 
  meta->>'tier' = $1 -> scalar equality on the expression index over `meta->>'tier'` (index-side)
  made < now() -> scalar range on `made` (index-side; the function is folded at prepare and never evaluated per candidate)
row functions: none
rebind: no -- $1 is folded at prepare by text read into the plan; now()/current_date is folded at prepare, and a rebind takes a NEW clock; a new parameter list is COMPILED again from the parsed statement (never re-parsed)

# An aggregate over the collection's live row count.
explain
EXPLAIN SELECT count(*) FROM items
----
shape: streaming
  note:  the group key IS the driving index's own value, so the groups arrive contiguous: ONE accumulator set is alive, the key comes off the posting with no row read, and a page stops and resumes at a group boundary
count: live record
  note:  the collection carries a LIVE ROW COUNT record, maintained by the write path inside the same transaction as the rows, so the answer is ONE get: no candidate is walked, no posting is read and no row is touched
group: none -- one group over every candidate
accumulators:
  count(*) -> nothing is read: count(*) counts candidates
having: none
groups: 1 seen, cap 87381 accumulator set(s) held at once
group limit: none
driver: Keys
  walks: external-key mapping keyspace, range lower unbounded bytes, upper unbounded bytes
filters: none
order: entity_id -- ascending entity id
limit: none
projection: ids only (no row is read for the answer itself)
rows: 1 in 1 page(s)
work: candidates=0 primary_reads=0 row_decodes=0 scalar_postings=0 spatial_postings=0 text_postings=0 text_tokens=0 graph_edges=0 graph_visited=0 vector_locators=0 vector_sidecars=0 vector_lanes=0 key_postings=0 groups=0 output_bytes=0
pool accesses (process total): *
rebind: yes -- every $n is a typed slot, so new parameters are written into this same plan

# The four shapes of an aggregate: streaming, without EXPLAIN.
explain
SELECT qty, count(*), sum(price) FROM items WHERE qty >= 5 GROUP BY qty
----
shape: streaming
  note:  the group key IS the driving index's own value, so the groups arrive contiguous: ONE accumulator set is alive, the key comes off the posting with no row read, and a page stops and resumes at a group boundary
group: qty -> index posting: the driving walk carries the value
accumulators:
  count(*) -> nothing is read: count(*) counts candidates
  sum(price) -> row (charged as primary_reads)
having: none
groups: 2 seen, cap 58254 accumulator set(s) held at once
group limit: none
driver: Scalar(IndexId(1))
  walks: scalar index items_qty (qty), range lower [9 bytes, upper unbounded bytes
filters:
  [0] scalar items_qty (qty) range lower [9 bytes, upper unbounded bytes -> index posting: the driving walk certifies it
order: scalar -- items_qty (qty) Ascending
limit: none
projection: ids only (no row is read for the answer itself)
rows: 2 in 1 page(s)
work: candidates=3 primary_reads=3 row_decodes=3 scalar_postings=4 spatial_postings=0 text_postings=0 text_tokens=0 graph_edges=0 graph_visited=0 vector_locators=0 vector_sidecars=0 vector_lanes=0 key_postings=0 groups=1 output_bytes=0
pool accesses (process total): *
rebind: yes -- every $n is a typed slot, so new parameters are written into this same plan

# Without a filter the streaming fold would read the row of every candidate for sum(price):
# the rows are read in storage order instead and folded hashed, with the same groups.
explain
EXPLAIN SELECT qty, count(*), sum(price) FROM items GROUP BY qty
----
shape: hashed
  note:  the group key is not the driving walk's own order, so every group is open at once and none is final until the walk ends; the memory that costs is bounded by the `groups` budget below, and there is no spill
group: qty -> row (charged as primary_reads)
accumulators:
  count(*) -> nothing is read: count(*) counts candidates
  sum(price) -> row (charged as primary_reads)
having: none
groups: 3 seen, cap 58254 accumulator set(s) held at once
group limit: none
driver: Entities
  walks: primary tree, every row of the collection
  note:  this driver is a SCAN by definition (QL_CONTRACT §6): its work is proportional to the collection, not to the candidates a predicate admits
filters: none
order: entity_id -- ascending entity id
limit: none
projection: ids only (no row is read for the answer itself)
rows: 3 in 1 page(s)
work: candidates=4 primary_reads=5 row_decodes=4 scalar_postings=0 spatial_postings=0 text_postings=0 text_tokens=0 graph_edges=0 graph_visited=0 vector_locators=0 vector_sidecars=0 vector_lanes=0 key_postings=0 groups=3 output_bytes=0
pool accesses (process total): *
rebind: yes -- every $n is a typed slot, so new parameters are written into this same plan

query qty n total
SELECT qty, count(*) AS n, sum(price) AS total FROM items GROUP BY qty
----
{"qty": 3, "n": 1, "total": 1.5}
{"qty": 7, "n": 2, "total": 11.25}
{"qty": 12, "n": 1, "total": 4.0}

# Skip-scan: a group without accumulators is DISTINCT.
explain
EXPLAIN SELECT qty FROM items GROUP BY qty
----
shape: skip-scan
  note:  the group has NO accumulators, so nothing but the EXISTENCE of each value matters: the walk seeks to the successor of the current value's key prefix, one descent per DISTINCT VALUE, and reads neither the postings between them nor any row
group: qty -> index posting: the driving walk carries the value
accumulators:
  none -- a group with no accumulators is DISTINCT
having: none
groups: 3 seen, cap 87381 accumulator set(s) held at once
group limit: none
driver: Scalar(IndexId(1))
  walks: scalar index items_qty (qty), range lower unbounded bytes, upper unbounded bytes
filters: none
order: scalar -- items_qty (qty) Ascending
limit: none
projection: ids only (no row is read for the answer itself)
rows: 3 in 1 page(s)
work: candidates=3 primary_reads=0 row_decodes=0 scalar_postings=4 spatial_postings=0 text_postings=0 text_tokens=0 graph_edges=0 graph_visited=0 vector_locators=0 vector_sidecars=0 vector_lanes=0 key_postings=0 groups=1 output_bytes=0
pool accesses (process total): *
rebind: yes -- every $n is a typed slot, so new parameters are written into this same plan

# A predicated UPDATE and DELETE are described, not run: the rows are unchanged after both.
explain
EXPLAIN UPDATE items SET price = 0 WHERE qty = 7
----
UPDATE items
driver: Scalar(IndexId(1))
  walks: scalar index items_qty (qty), = one encoded value
filters:
  [0] scalar = one encoded value -> index posting: the driving walk certifies it
set:
  price = 0 (constant, checked at compile)
rows written: one per candidate, bounded by the statement's budget of rows written; over it the statement is REFUSED with the count it reached, never truncated
commits: nothing -- the pass writes into the caller's transaction, which COMMIT or ROLLBACK decides
note:  this plan was PREPARED, not run: an EXPLAIN that executed a destructive statement would be the statement

explain
EXPLAIN DELETE FROM items WHERE name = 'apple'
----
DELETE FROM items
driver: Scalar(IndexId(2))
  walks: scalar index items_name (name), = one encoded value
filters:
  [0] scalar = one encoded value -> index posting: the driving walk certifies it
  mode:  RESTRICT (the default) -- a row with edges in any context refuses the statement and names the contexts (GRAPH_CONTRACT 6.1)
rows written: one per candidate, bounded by the statement's budget of rows written; over it the statement is REFUSED with the count it reached, never truncated
commits: nothing -- the pass writes into the caller's transaction, which COMMIT or ROLLBACK decides
note:  this plan was PREPARED, not run: an EXPLAIN that executed a destructive statement would be the statement

query _key price rowsort
SELECT _key, price FROM items
----
{"_key": "a", "price": 1.5}
{"_key": "b", "price": 2.25}
{"_key": "c", "price": 9.0}
{"_key": "d", "price": 4.0}

# Hashed: the group key is not the driving walk's order.
explain
EXPLAIN SELECT name, max(qty) FROM items WHERE qty >= 1 GROUP BY name
----
shape: hashed
  note:  the group key is not the driving walk's own order, so every group is open at once and none is final until the walk ends; the memory that costs is bounded by the `groups` budget below, and there is no spill
group: name -> row (charged as primary_reads)
accumulators:
  max(qty) -> row (charged as primary_reads)
having: none
groups: 4 seen, cap 87381 accumulator set(s) held at once
group limit: none
driver: Scalar(IndexId(1))
  walks: scalar index items_qty (qty), range lower [9 bytes, upper unbounded bytes
filters:
  [0] scalar items_qty (qty) range lower [9 bytes, upper unbounded bytes -> index posting: the driving walk certifies it
order: scalar -- items_name (name) Ascending (the ranking reads the row)
limit: none
projection: ids only (no row is read for the answer itself)
rows: 4 in 1 page(s)
work: candidates=4 primary_reads=4 row_decodes=4 scalar_postings=5 spatial_postings=0 text_postings=0 text_tokens=0 graph_edges=0 graph_visited=0 vector_locators=0 vector_sidecars=0 vector_lanes=0 key_postings=0 groups=4 output_bytes=0
pool accesses (process total): *
rebind: yes -- every $n is a typed slot, so new parameters are written into this same plan

# Posting-join: every accumulator but count(*) has its own numeric scalar index.
statement ok
CREATE INDEX items_price ON items (price)

explain
EXPLAIN SELECT qty, count(*), max(price) FROM items GROUP BY qty
----
shape: posting-join
  note:  the group key is the driving index's own value and every other accumulator has its own numeric scalar index, so NO ROW IS READ: two index passes, the first turning each value's run of postings into a group with a bounded id bitmap, the second folding each (value, id) into the group whose bitmap claims the id
passes:
  pass 1: walk the items_qty index in key order -- one GROUP per value, one bounded id bitmap per group (charged to membership_bytes); folds count(*) off the posting
  pass 2: walk the items_price index in key order -- each (value, id) folds into the group whose bitmap claims the id; folds max(price); the nullish key counts for nothing
group: qty -> index posting: the driving walk carries the value
accumulators:
  count(*) -> nothing is read: count(*) counts candidates
  max(price) -> index posting: its own scalar index, walked in pass 2
having: none
groups: 3 seen, cap 58254 accumulator set(s) held at once
group limit: none
driver: Scalar(IndexId(1))
  walks: scalar index items_qty (qty), range lower unbounded bytes, upper unbounded bytes
filters: none
order: scalar -- items_qty (qty) Ascending
limit: none
projection: ids only (no row is read for the answer itself)
rows: 3 in 1 page(s)
work: candidates=4 primary_reads=0 row_decodes=0 scalar_postings=10 spatial_postings=0 text_postings=0 text_tokens=0 graph_edges=0 graph_visited=0 vector_locators=0 vector_sidecars=0 vector_lanes=0 key_postings=0 groups=3 output_bytes=0
pool accesses (process total): *
rebind: yes -- every $n is a typed slot, so new parameters are written into this same plan

# An approximate vector order reports its approximation.
statement ok
CREATE TABLE vecs (v VECTOR(3)) WITH (index: none)

statement ok
CREATE INDEX vecs_v ON vecs USING vamana (v)

statement ok
INSERT INTO vecs (_key, v) VALUES ('x', '[1,0,0]'), ('y', '[0,1,0]'), ('z', '[0,0,1]'), ('w', '[1,1,0]')

explain
EXPLAIN SELECT _key FROM vecs ORDER BY v <=> '[1,0.1,0]' LIMIT 2
----
driver: VamanaVector(IndexId(7))
  walks: vamana graph index vecs_v (v), node keyspace in key order
  note:  this driver is a SCAN by definition (QL_CONTRACT §6): its work is proportional to the collection, not to the candidates a predicate admits
filters: none
order: approximate_vector -- vecs_v (v) Cosine, ef=100
limit: 2
projection: ids only (no row is read for the answer itself)
approximation: VamanaGraphV1, ef=100, examined=4, reranked=4
rows: 2 in 1 page(s)
work: candidates=4 primary_reads=2 row_decodes=0 scalar_postings=0 spatial_postings=0 text_postings=0 text_tokens=0 graph_edges=0 graph_visited=0 vector_locators=4 vector_sidecars=4 vector_lanes=24 key_postings=0 groups=0 output_bytes=44
pool accesses (process total): *
notice: ORDER BY a vector distance on `v` is APPROXIMATE (ef=100): the vamana graph index answers it, and the shortlist bounds the whole result set of this prepared query
notice: selecting `_key` costs one row read by id per returned row: a page cannot project the reserved field the external key lives in, so the key is fetched after the walk. `_id` is free
range rewrites: none
row functions: none
rebind: yes -- every $n is a typed slot, so new parameters are written into this same plan
