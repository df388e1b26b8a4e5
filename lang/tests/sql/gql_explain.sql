# EXPLAIN of GQL statements through GRAPH_TABLE: the plan text, then the rows and the work of
# running it.

include fixtures/person_graph.sql

# One stage over the base graph: its operators, columns, rows and measured work.
explain
SELECT * FROM GRAPH_TABLE (base MATCH (n:person) RETURN n.name AS name, n.age AS n)
----
GQL plan over graph `base` (the base graph), 1 stage
statement: GRAPH_TABLE (base MATCH (n:person) RETURN n.name AS name, n.age AS n)
stage 1:
  slots:
    0 n: node of person, never null, bound at pattern 1 position 0
  operators, first to last:
    1. Seed n: SCAN of person -- charges candidates, binding_rows
    2. Project name := n.name, n := n.age -- charges primary_reads, graph_edges
  columns: name TEXT, n BIGINT
budget: every operator stops at the deadline and at a cancel; the work it charges (the resources above, and binding_rows) is bounded by the caller's budget, and the memory resources (sort_bytes, list_bytes, queue_entries, predecessor_arcs) by their fixed caps, which no budget lifts
rebind: yes -- a GQL plan folds no parameter value: every $n is read when an execution opens
rows: 4 in 1 page(s)
work: candidates=4 primary_reads=13 row_decodes=8 scalar_postings=0 spatial_postings=0 text_postings=0 text_tokens=0 graph_edges=0 graph_visited=0 vector_locators=0 vector_sidecars=0 vector_lanes=0 key_postings=0 groups=0 output_bytes=52 binding_rows=4 path_states=0 queue_entries=0 predecessor_arcs=0 sort_bytes=0 list_bytes=0

# BASE names the base graph too; a key seed.
explain
SELECT * FROM GRAPH_TABLE (BASE MATCH (n:person WHERE n._key = 'a') RETURN n.name AS name)
----
GQL plan over graph `BASE` (the base graph), 1 stage
statement: GRAPH_TABLE (BASE MATCH (n:person WHERE (n._key = 'a')) RETURN n.name AS name)
stage 1:
  slots:
    0 n: node of person, never null, bound at pattern 1 position 0
  operators, first to last:
    1. Seed n: key lookup of 'a' in person -- charges key_postings, binding_rows
    2. Project name := n.name -- charges primary_reads, graph_edges
  columns: name TEXT
budget: every operator stops at the deadline and at a cancel; the work it charges (the resources above, and binding_rows) is bounded by the caller's budget, and the memory resources (sort_bytes, list_bytes, queue_entries, predecessor_arcs) by their fixed caps, which no budget lifts
rebind: yes -- a GQL plan folds no parameter value: every $n is read when an execution opens
rows: 1 in 1 page(s)
work: candidates=0 primary_reads=1 row_decodes=1 scalar_postings=0 spatial_postings=0 text_postings=0 text_tokens=0 graph_edges=0 graph_visited=0 vector_locators=0 vector_sidecars=0 vector_lanes=0 key_postings=1 groups=0 output_bytes=0 binding_rows=1 path_states=0 queue_entries=0 predecessor_arcs=0 sort_bytes=0 list_bytes=0

# A named graph without an edge pattern; an index seed and a hidden sort key. The memory
# counters depend on the in-memory row size, so the text ends in `*` from the work line.
explain
SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n.age > 2) RETURN n.name AS name ORDER BY n.age DESC)
----
GQL plan over graph `g` (not read: no pattern has an edge), 1 stage
statement: GRAPH_TABLE (g MATCH (n:person WHERE (n.age > 2)) RETURN n.name AS name ORDER BY n.age DESC)
stage 1:
  slots:
    0 n: node of person, never null, bound at pattern 1 position 0
  operators, first to last:
    1. Seed n: index `person_age_btree` on person (age > 2) -- charges scalar_postings, candidates, binding_rows
    2. Project name := n.name, #1 := n.age (a sort key, not returned) -- charges primary_reads, graph_edges
    3. Sort by n.age DESC -- stable; holds sort_bytes (only offset + limit rows under a LIMIT)
  columns: name TEXT
budget: every operator stops at the deadline and at a cancel; the work it charges (the resources above, and binding_rows) is bounded by the caller's budget, and the memory resources (sort_bytes, list_bytes, queue_entries, predecessor_arcs) by their fixed caps, which no budget lifts
rebind: yes -- a GQL plan folds no parameter value: every $n is read when an execution opens
rows: 2 in 1 page(s)
*

# A hop through a named graph.
explain
SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE a._key = 'a')-[:knows]->(b) RETURN b.name AS b)
----
GQL plan over graph `g` (a property graph, read as the base graph), 1 stage
statement: GRAPH_TABLE (g MATCH (a:person WHERE (a._key = 'a'))-[:knows]->(b) RETURN b.name AS b)
stage 1:
  slots:
    0 a: node of person, never null, bound at pattern 1 position 0
    1 b: node of any collection, never null, bound at pattern 1 position 2
  operators, first to last:
    1. Seed a: key lookup of 'a' in person -- charges key_postings, binding_rows
    2. Expand a -[:knows]-> b: outgoing edges, b a new node of any collection -- charges graph_edges, binding_rows
    3. Project b := b.name -- charges primary_reads, graph_edges
  columns: b TEXT
budget: every operator stops at the deadline and at a cancel; the work it charges (the resources above, and binding_rows) is bounded by the caller's budget, and the memory resources (sort_bytes, list_bytes, queue_entries, predecessor_arcs) by their fixed caps, which no budget lifts
rebind: yes -- a GQL plan folds no parameter value: every $n is read when an execution opens
rows: 2 in 1 page(s)
work: candidates=0 primary_reads=2 row_decodes=2 scalar_postings=0 spatial_postings=0 text_postings=0 text_tokens=0 graph_edges=2 graph_visited=0 vector_locators=0 vector_sidecars=0 vector_lanes=0 key_postings=1 groups=0 output_bytes=0 binding_rows=3 path_states=0 queue_entries=2 predecessor_arcs=0 sort_bytes=0 list_bytes=0
notice: property graph `g` is read as the base graph: a label outside its tables is not refused (docs/core/EDGE_TABLES.md §5.2)

# A name no edge has used yet: the hop's note, the rebind line and the notice.
explain
SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE a._key = 'a')-[:nothing_yet]->(b) RETURN b.name AS b)
----
GQL plan over graph `g` (a property graph, read as the base graph), 1 stage
statement: GRAPH_TABLE (g MATCH (a:person WHERE (a._key = 'a'))-[:nothing_yet]->(b) RETURN b.name AS b)
stage 1:
  slots:
    0 a: node of person, never null, bound at pattern 1 position 0
    1 b: node of any collection, never null, bound at pattern 1 position 2
  operators, first to last:
    1. Seed a: key lookup of 'a' in person -- charges key_postings, binding_rows
    2. Expand a -[:nothing_yet]-> b: outgoing edges, b a new node of any collection -- charges graph_edges, binding_rows
         edge type `nothing_yet`: no edge has used it yet; the hop matches nothing until one is written, and the name is looked up again each time the statement runs
    3. Project b := b.name -- charges primary_reads, graph_edges
  columns: b TEXT
budget: every operator stops at the deadline and at a cancel; the work it charges (the resources above, and binding_rows) is bounded by the caller's budget, and the memory resources (sort_bytes, list_bytes, queue_entries, predecessor_arcs) by their fixed caps, which no budget lifts
rebind: yes -- a GQL plan folds no parameter value: every $n is read when an execution opens, and the names no edge has used yet are looked up again then
rows: 0 in 1 page(s)
work: candidates=0 primary_reads=0 row_decodes=0 scalar_postings=0 spatial_postings=0 text_postings=0 text_tokens=0 graph_edges=0 graph_visited=0 vector_locators=0 vector_sidecars=0 vector_lanes=0 key_postings=1 groups=0 output_bytes=0 binding_rows=1 path_states=0 queue_entries=0 predecessor_arcs=0 sort_bytes=0 list_bytes=0
notice: edge type `nothing_yet` has no edge yet: the hop matches nothing until one is written, and the name is looked up again each time the statement runs
notice: property graph `g` is read as the base graph: a label outside its tables is not refused (docs/core/EDGE_TABLES.md §5.2)

# Two stages: the FILTER after NEXT moves into the first stage's seed.
explain
SELECT * FROM GRAPH_TABLE (g MATCH (a:person) RETURN a.age AS age NEXT FILTER age > 2 RETURN age * 2 AS d)
----
GQL plan over graph `g` (not read: no pattern has an edge), 2 stages
statement: GRAPH_TABLE (g MATCH (a:person) RETURN a.age AS age NEXT FILTER (age > 2) RETURN (age * 2) AS d)
stage 1:
  slots:
    0 a: node of person, never null, bound at pattern 1 position 0
  operators, first to last:
    1. Seed a: index `person_age_btree` on person ((a.age > 2) -- moved from FILTER by lineage) -- charges scalar_postings, candidates, binding_rows
    2. Project age := a.age -- charges primary_reads, graph_edges
NEXT: stage 2 reads the rows stage 1 returned, and nothing else of them
stage 2:
  slots:
    0 age: BIGINT, nullable, returned by stage 1
  operators, first to last:
    3. Project d := (age * 2) -- charges primary_reads, graph_edges
  columns: d BIGINT
budget: every operator stops at the deadline and at a cancel; the work it charges (the resources above, and binding_rows) is bounded by the caller's budget, and the memory resources (sort_bytes, list_bytes, queue_entries, predecessor_arcs) by their fixed caps, which no budget lifts
rebind: yes -- a GQL plan folds no parameter value: every $n is read when an execution opens
rows: 2 in 1 page(s)
work: candidates=2 primary_reads=2 row_decodes=2 scalar_postings=4 spatial_postings=0 text_postings=0 text_tokens=0 graph_edges=0 graph_visited=0 vector_locators=0 vector_sidecars=0 vector_lanes=0 key_postings=0 groups=0 output_bytes=26 binding_rows=2 path_states=0 queue_entries=0 predecessor_arcs=0 sort_bytes=0 list_bytes=0
notice: property graph `g` is read as the base graph: a label outside its tables is not refused (docs/core/EDGE_TABLES.md §5.2)

# An outer SELECT is the last stage.
explain
SELECT a, count(*) AS n FROM GRAPH_TABLE (g MATCH (a:person)-[:knows]->(b) RETURN a.name AS a) GROUP BY a
----
GQL plan over graph `g` (a property graph, read as the base graph), 2 stages
statement: SELECT a, COUNT(*) AS n FROM GRAPH_TABLE (g MATCH (a:person)-[:knows]->(b) RETURN a.name AS a) GROUP BY a
stage 1:
  slots:
    0 a: node of person, never null, bound at pattern 1 position 0
    1 b: node of any collection, never null, bound at pattern 1 position 2
  operators, first to last:
    1. Seed a: SCAN of person -- charges candidates, binding_rows
    2. Expand a -[:knows]-> b: outgoing edges, b a new node of any collection -- charges graph_edges, binding_rows
    3. Project a := a.name -- charges primary_reads, graph_edges
outer SELECT: reads the rows stage 1 returned, as the relation's columns, and nothing else of them
stage 2 (the outer SELECT):
  slots:
    0 a: TEXT, nullable, returned by stage 1
  operators, first to last:
    4. Aggregate by a: n := COUNT(*) -- folds the whole input first; holds groups, sort_bytes, list_bytes; charges binding_rows
    5. Project a := a, n := #1 -- charges primary_reads, graph_edges
  columns: a TEXT, n BIGINT
budget: every operator stops at the deadline and at a cancel; the work it charges (the resources above, and binding_rows) is bounded by the caller's budget, and the memory resources (sort_bytes, list_bytes, queue_entries, predecessor_arcs) by their fixed caps, which no budget lifts
rebind: yes -- a GQL plan folds no parameter value: every $n is read when an execution opens
rows: 4 in 1 page(s)
*

# A stage that only projects.
explain
SELECT * FROM GRAPH_TABLE (g MATCH (a:person) RETURN a.age AS age NEXT RETURN age AS age)
----
GQL plan over graph `g` (not read: no pattern has an edge), 2 stages
statement: GRAPH_TABLE (g MATCH (a:person) RETURN a.age AS age NEXT RETURN age AS age)
stage 1:
  slots:
    0 a: node of person, never null, bound at pattern 1 position 0
  operators, first to last:
    1. Seed a: SCAN of person -- charges candidates, binding_rows
    2. Project age := a.age -- charges primary_reads, graph_edges
NEXT: stage 2 reads the rows stage 1 returned, and nothing else of them
stage 2:
  slots:
    0 age: BIGINT, nullable, returned by stage 1
  operators, first to last:
    3. Project age := age -- charges primary_reads, graph_edges
  columns: age BIGINT
budget: every operator stops at the deadline and at a cancel; the work it charges (the resources above, and binding_rows) is bounded by the caller's budget, and the memory resources (sort_bytes, list_bytes, queue_entries, predecessor_arcs) by their fixed caps, which no budget lifts
rebind: yes -- a GQL plan folds no parameter value: every $n is read when an execution opens
rows: 4 in 1 page(s)
work: candidates=4 primary_reads=9 row_decodes=4 scalar_postings=0 spatial_postings=0 text_postings=0 text_tokens=0 graph_edges=0 graph_visited=0 vector_locators=0 vector_sidecars=0 vector_lanes=0 key_postings=0 groups=0 output_bytes=52 binding_rows=4 path_states=0 queue_entries=0 predecessor_arcs=0 sort_bytes=0 list_bytes=0
notice: property graph `g` is read as the base graph: a label outside its tables is not refused (docs/core/EDGE_TABLES.md §5.2)

# EXPLAIN written before the statement; FOR over a list literal.
explain
EXPLAIN SELECT * FROM GRAPH_TABLE (g FOR x IN [1, 2, 3] RETURN x AS x)
----
GQL plan over graph `g` (not read: no pattern has an edge), 1 stage
statement: GRAPH_TABLE (g FOR x IN [1, 2, 3] RETURN x AS x)
stage 1:
  slots:
    0 x: BIGINT, nullable, bound at a FOR of stage 1
  operators, first to last:
    1. Unnest x := each element of [1, 2, 3], in list order -- charges binding_rows, holds list_bytes
    2. Project x := x -- charges primary_reads, graph_edges
  columns: x BIGINT
budget: every operator stops at the deadline and at a cancel; the work it charges (the resources above, and binding_rows) is bounded by the caller's budget, and the memory resources (sort_bytes, list_bytes, queue_entries, predecessor_arcs) by their fixed caps, which no budget lifts
rebind: yes -- a GQL plan folds no parameter value: every $n is read when an execution opens
rows: 3 in 1 page(s)
*

# An outgoing edge's property is read from the edge record the hop holds (no graph_edges);
# an incoming edge's property charges one graph_edges per read.
explain
SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE a._key = 'a')-[e:knows]->(b) RETURN e.since AS s)
----
GQL plan over graph `g` (a property graph, read as the base graph), 1 stage
statement: GRAPH_TABLE (g MATCH (a:person WHERE (a._key = 'a'))-[e:knows]->(b) RETURN e.since AS s)
stage 1:
  slots:
    0 a: node of person, never null, bound at pattern 1 position 0
    1 e: edge of knows, never null, bound at pattern 1 position 1
    2 b: node of any collection, never null, bound at pattern 1 position 2
  operators, first to last:
    1. Seed a: key lookup of 'a' in person -- charges key_postings, binding_rows
    2. Expand a -[e:knows]-> b: outgoing edges, b a new node of any collection -- charges graph_edges, binding_rows
    3. Project s := e.since -- charges primary_reads, graph_edges
  columns: s TEXT
budget: every operator stops at the deadline and at a cancel; the work it charges (the resources above, and binding_rows) is bounded by the caller's budget, and the memory resources (sort_bytes, list_bytes, queue_entries, predecessor_arcs) by their fixed caps, which no budget lifts
rebind: yes -- a GQL plan folds no parameter value: every $n is read when an execution opens
rows: 2 in 1 page(s)
work: candidates=0 primary_reads=0 row_decodes=0 scalar_postings=0 spatial_postings=0 text_postings=0 text_tokens=0 graph_edges=2 graph_visited=0 vector_locators=0 vector_sidecars=0 vector_lanes=0 key_postings=1 groups=0 output_bytes=0 binding_rows=3 path_states=0 queue_entries=2 predecessor_arcs=0 sort_bytes=0 list_bytes=0
notice: property graph `g` is read as the base graph: a label outside its tables is not refused (docs/core/EDGE_TABLES.md §5.2)

explain
SELECT * FROM GRAPH_TABLE (g MATCH (a:person WHERE a._key = 'a')<-[e:knows]-(b) RETURN e.since AS s)
----
GQL plan over graph `g` (a property graph, read as the base graph), 1 stage
statement: GRAPH_TABLE (g MATCH (a:person WHERE (a._key = 'a'))<-[e:knows]-(b) RETURN e.since AS s)
stage 1:
  slots:
    0 a: node of person, never null, bound at pattern 1 position 0
    1 e: edge of knows, never null, bound at pattern 1 position 1
    2 b: node of any collection, never null, bound at pattern 1 position 2
  operators, first to last:
    1. Seed a: key lookup of 'a' in person -- charges key_postings, binding_rows
    2. Expand a <-[e:knows]- b: incoming edges, b a new node of any collection -- charges graph_edges, binding_rows
    3. Project s := e.since -- charges primary_reads, graph_edges
  columns: s TEXT
budget: every operator stops at the deadline and at a cancel; the work it charges (the resources above, and binding_rows) is bounded by the caller's budget, and the memory resources (sort_bytes, list_bytes, queue_entries, predecessor_arcs) by their fixed caps, which no budget lifts
rebind: yes -- a GQL plan folds no parameter value: every $n is read when an execution opens
rows: 1 in 1 page(s)
work: candidates=0 primary_reads=0 row_decodes=0 scalar_postings=0 spatial_postings=0 text_postings=0 text_tokens=0 graph_edges=2 graph_visited=0 vector_locators=0 vector_sidecars=0 vector_lanes=0 key_postings=1 groups=0 output_bytes=0 binding_rows=2 path_states=0 queue_entries=1 predecessor_arcs=0 sort_bytes=0 list_bytes=0
notice: property graph `g` is read as the base graph: a label outside its tables is not refused (docs/core/EDGE_TABLES.md §5.2)
