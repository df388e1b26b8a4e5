/*
 * Holds the rows behind both refusal lookups in one compile-time array and hands them out as two
 * fixed-length views, cut at kSqlRowCount. Position alone decides which language a row belongs to,
 * so a new row must stand on its own side of the cut and raise the matching count. The lookups
 * take the first match, so within one half an earlier row hides a later one with the same
 * construct. The halves are searched apart, so a construct may stand in both with different
 * answers: INTERSECT is Tier 3 among the SQL rows and Tier 2 among the GQL rows.
 */
#include "lang/src/refuse/refusal_table.h"

namespace zorvial::lang::refuse {
namespace {

// The SQL rows, then the GQL rows. Rows that share a reason repeat it, so each row reads whole.
constexpr RefusalRow refusal_table_rows[kSqlRowCount + kGqlRowCount] = {
    {"LIKE", kTier2,
     "QL_CONTRACT §3: LIKE 'abc%' is a text-key prefix range; LIKE '%abc%' needs the trigram index "
     "family (pg_trgm-compatible) under a new feature bit. Neither is built."},
    {"ILIKE", kTier2,
     "QL_CONTRACT §3: ILIKE needs the trigram index family (pg_trgm-compatible), a new family "
     "under a feature bit."},
    {"SIMILAR TO", kTier3, "QL_CONTRACT §3: SIMILAR TO has no index atomic."},
    {"~", kTier3, "QL_CONTRACT §3: regex `~` has no index atomic."},
    {"&&", kTier2,
     "QL_CONTRACT §4.4: `&&` is Tier 1 in ONE position -- a WHERE predicate `geom && <shape>` over "
     "a Point or geometry column with a spatial index, planar bounding boxes as PostGIS compares "
     "them. Array overlap, and `&&` in a SELECT list or an ORDER BY, have no atomic in this "
     "slice."},
    {"@>", kTier2, "QL_CONTRACT §3: array containment has no Tier-1 atomic in this slice."},
    {"->", kTier2,
     "QL_CONTRACT §4.1: `->` returns the JSON VALUE at a member, not its text, and a JSON value "
     "has no scalar index key -- there is nothing for an expression index to store and nothing for "
     "an equality to compare. Its text sibling `->>` is Tier 1 in the two positions an index "
     "covers: `CREATE INDEX i ON t ((col->>'m'))` and a WHERE equality that matches such an "
     "index."},
    {"->>", kTier2,
     "QL_CONTRACT §4.1: `col->>'m'` compiles in exactly TWO positions -- the target of `CREATE "
     "INDEX i ON t ((col->>'m'))`, and a WHERE equality `col->>'m' = v` answered from that index. "
     "Everywhere else -- a SELECT list, ORDER BY, GROUP BY, an ordering comparison -- it is a row "
     "function over the PROJECTION-EXPRESSION surface (§7 item 5), which is not built."},
    {"#>", kTier2,
     "QL_CONTRACT §4.1: JSON path extraction is a row function (§7 item 2). `#>` walks a path "
     "array and is the same missing surface `->` and `->>` name."},
    {"#>>", kTier2,
     "QL_CONTRACT §4.1: JSON path extraction is a row function (§7 item 2). `#>>` walks a path "
     "array and returns text; it is the same missing surface `->` and `->>` name."},
    {"JOIN", kTier2,
     "QL_CONTRACT §4.8: INNER/LEFT JOIN on key equality is a key lookup per driving row, scheduled "
     "after GROUP BY; a join on a non-key column and FULL OUTER JOIN are Tier 3 (they need a hash "
     "join with spill). A pattern is never compiled to a join."},
    {"OFFSET", kTier2,
     "QL_CONTRACT §5 deviation 4: OFFSET is a keyset continuation, never a skip count. The "
     "continuation is the prepared query's own next page; a skip count would read and discard "
     "rows, which is work proportional to the skip."},
    {"UNION", kTier3, "QL_CONTRACT §2: UNION has no atomic; recursion is a GRAPH_TABLE pattern."},
    {"INTERSECT", kTier3, "QL_CONTRACT §2: no atomic."},
    {"EXCEPT", kTier3, "QL_CONTRACT §2: no atomic."},
    {"WITH", kTier2,
     "QL_CONTRACT §2: a non-recursive WITH is materialised once, bounded by QueryBudget rows; WITH "
     "RECURSIVE is Tier 3 (recursion is a GRAPH_TABLE pattern)."},
    {"OVER", kTier3, "QL_CONTRACT §2 and §4.7: window functions have no atomic."},
    {"CREATE VIEW", kTier3, "QL_CONTRACT §2: a user view has no atomic."},
    {"CREATE TRIGGER", kTier3, "QL_CONTRACT §2: triggers have no atomic."},
    {"DECLARE", kTier2,
     "QL_CONTRACT §2: DECLARE ... BINARY CURSOR / FETCH FORWARD / CLOSE are pages over "
     "prepare_query (p3-wire)."},
    {"FETCH", kTier2, "QL_CONTRACT §2: FETCH FORWARD n is a page over prepare_query (p3-wire)."},
    {"CLOSE", kTier2, "QL_CONTRACT §2: CLOSE ends a cursor declared by DECLARE (p3-wire)."},
    {"VALUES", kTier2,
     "QL_CONTRACT §2: a bare VALUES list as a query source has no atomic in this slice."},
    {"CASE", kTier2,
     "QL_CONTRACT §4.1: `CASE WHEN <cond> THEN <value> [WHEN ...] [ELSE <value>] END` is a row "
     "expression -- one row in, one value out -- and it waits on the PROJECTION-EXPRESSION surface "
     "(§7 item 5), the same surface the JSON path operators and ST_Area wait on. In a WHERE it is "
     "row-bound and never becomes an index range, so §6 does not allow it to be taken as a scan."},
    {"JSON_ARRAY_LENGTH", kTier2,
     "QL_CONTRACT §4.1: json_array_length is a row function over the binary JSON the row codec "
     "already decodes, and it waits on the PROJECTION-EXPRESSION surface (§7 item 5) with `CASE "
     "WHEN` and the JSON path operators."},
    {"REGEXP_REPLACE", kTier3, "QL_CONTRACT §4.1: regexp_* has no atomic."},
    {"REGEXP_MATCH", kTier3, "QL_CONTRACT §4.1: regexp_* has no atomic."},
    {"COALESCE", kTier2,
     "QL_CONTRACT §4.1: a row function on projected values; a text index spans one declared field, "
     "so the concatenation Postgres builds with coalesce is a stored field here (QL_CONTRACT §5 "
     "deviation 1)."},
    {"AT TIME ZONE", kTier3,
     "QL_CONTRACT §4.2 and §5 deviation 8: a declared TIMESTAMPTZ is stored as UTC microseconds in "
     "an Int; there is no time-zone storage, only display conversion."},
    {"ALL SHORTEST", kTier2,
     "QL_CONTRACT §4.3: a path selector stands inside a GQL body, `GRAPH_TABLE (g MATCH ... RETURN "
     "...)`, where ANY SHORTEST is built and ALL SHORTEST is a P1 construct."},
    {"PATH_SUM", kTier3,
     "QL_CONTRACT §4.3: path accumulators are not adopted; inside `GRAPH_TABLE (g MATCH ... RETURN "
     "...)` a path sum is SUM over the path's group variable in a LET (horizontal aggregation, "
     "`LET total = SUM(e.cost)`)."},
    {"PATH_PRODUCT", kTier3,
     "QL_CONTRACT §4.3: path accumulators are not adopted; inside `GRAPH_TABLE (g MATCH ... RETURN "
     "...)` a path product is EXP(SUM(LN(x))) over the path's group variable in a LET (horizontal "
     "aggregation)."},
    {"PATH_MIN", kTier3,
     "QL_CONTRACT §4.3: path accumulators are not adopted; inside `GRAPH_TABLE (g MATCH ... RETURN "
     "...)` it is MIN over the path's group variable in a LET (horizontal aggregation)."},
    {"PATH_MAX", kTier3,
     "QL_CONTRACT §4.3: path accumulators are not adopted; inside `GRAPH_TABLE (g MATCH ... RETURN "
     "...)` it is MAX over the path's group variable in a LET (horizontal aggregation)."},
    {"PATH_AVG", kTier3,
     "QL_CONTRACT §4.3: path accumulators are not adopted; inside `GRAPH_TABLE (g MATCH ... RETURN "
     "...)` it is AVG over the path's group variable in a LET (horizontal aggregation)."},
    {"VERTEX_ID", kTier3,
     "QL_CONTRACT §4.3: not adopted; inside `GRAPH_TABLE (g MATCH ... RETURN ...)` an element's id "
     "is ELEMENT_ID(x)."},
    {"EDGE_ID", kTier3,
     "QL_CONTRACT §4.3: not adopted; inside `GRAPH_TABLE (g MATCH ... RETURN ...)` an element's id "
     "is ELEMENT_ID(x)."},
    {"SIMPLE", kTier2,
     "QL_CONTRACT §4.3: a path mode stands inside a GQL body, `GRAPH_TABLE (g MATCH ... RETURN "
     "...)`, where WALK, TRAIL and ACYCLIC are built and SIMPLE is a P1 construct."},
    {"ST_BUFFER", kTier3,
     "QL_CONTRACT §4.4: GEOS overlay; no substitute for the GEOS overlay written in C++ is "
     "accepted, so the function waits on GEOS itself and answers as PostGIS does."},
    {"ST_UNION", kTier3,
     "QL_CONTRACT §4.4: GEOS overlay; no substitute for the GEOS overlay written in C++ is "
     "accepted, so the function waits on GEOS itself and answers as PostGIS does."},
    {"ST_INTERSECTION", kTier3,
     "QL_CONTRACT §4.4: GEOS overlay; no substitute for the GEOS overlay written in C++ is "
     "accepted, so the function waits on GEOS itself and answers as PostGIS does."},
    {"ST_DIFFERENCE", kTier3,
     "QL_CONTRACT §4.4: GEOS overlay; no substitute for the GEOS overlay written in C++ is "
     "accepted, so the function waits on GEOS itself and answers as PostGIS does."},
    {"ST_SIMPLIFYPRESERVETOPOLOGY", kTier3,
     "QL_CONTRACT §4.4: GEOS overlay; no substitute for the GEOS overlay written in C++ is "
     "accepted, so the function waits on GEOS itself and answers as PostGIS does."},
    {"ST_TRANSFORM", kTier2, "QL_CONTRACT §4.4: ST_Transform needs PROJ; storage stays WGS84."},
    {"ST_ASMVT", kTier3, "QL_CONTRACT §4.4: raster, topology and ST_AsMVT have no atomic."},
    {"ST_SIMPLIFY", kTier2,
     "QL_CONTRACT §4.4: a pure function on the QGIS render path (§7 item 3)."},
    {"ST_AREA", kTier2,
     "QL_CONTRACT §4.4: ST_Area is a pure function over the geometry the row already decodes; "
     "what is missing is the PROJECTION-EXPRESSION surface over it (§7 item 5), not the "
     "computation."},
    {"ST_LENGTH", kTier2,
     "QL_CONTRACT §4.4: ST_Length is a pure function over the geometry the row already decodes; "
     "what is missing is the PROJECTION-EXPRESSION surface over it (§7 item 5), not the "
     "computation."},
    {"ST_PERIMETER", kTier2,
     "QL_CONTRACT §4.4: ST_Perimeter is a pure function over the geometry the row already decodes; "
     "what is missing is the PROJECTION-EXPRESSION surface over it (§7 item 5), not the "
     "computation."},
    {"ST_CENTROID", kTier2,
     "QL_CONTRACT §4.4: ST_Centroid is a pure function over the geometry the row already decodes; "
     "what is missing is the PROJECTION-EXPRESSION surface over it (§7 item 5), not the "
     "computation."},
    {"<+>", kTier3,
     "QL_CONTRACT §4.5: `<+>` L1, halfvec, sparsevec and binary quantization operators have no "
     "atomic."},
    {"VECTOR_DIMS", kTier2,
     "QL_CONTRACT §4.5: vector_dims/vector_norm/l2_normalize are row functions."},
    {"VECTOR_NORM", kTier2,
     "QL_CONTRACT §4.5: vector_dims/vector_norm/l2_normalize are row functions."},
    {"L2_NORMALIZE", kTier2,
     "QL_CONTRACT §4.5: vector_dims/vector_norm/l2_normalize are row functions."},
    {"WEBSEARCH_TO_TSQUERY", kTier2,
     "QL_CONTRACT §4.6: websearch_to_tsquery and plainto_tsquery are parsers onto the same Text "
     "filter."},
    {"PLAINTO_TSQUERY", kTier2,
     "QL_CONTRACT §4.6: websearch_to_tsquery and plainto_tsquery are parsers onto the same Text "
     "filter."},
    {"TS_HEADLINE", kTier2, "QL_CONTRACT §4.6: ts_headline is a row function."},
    {"HIGHLIGHT", kTier2, "QL_CONTRACT §4.6: highlight is a row function."},
    {"ARRAY_AGG", kTier2,
     "QL_CONTRACT §4.7: array_agg/string_agg/json_agg come after the scalar aggregates, bounded by "
     "the row budget."},
    {"STRING_AGG", kTier2,
     "QL_CONTRACT §4.7: array_agg/string_agg/json_agg come after the scalar aggregates, bounded by "
     "the row budget."},
    {"JSON_AGG", kTier2,
     "QL_CONTRACT §4.7: array_agg/string_agg/json_agg come after the scalar aggregates, bounded by "
     "the row budget."},
    {"PERCENTILE_CONT", kTier3,
     "QL_CONTRACT §4.7: percentile_cont, window functions, GROUPING SETS and CUBE have no atomic."},
    {"GROUPING SETS", kTier3, "QL_CONTRACT §4.7: GROUPING SETS and CUBE have no atomic."},
    {"CUBE", kTier3, "QL_CONTRACT §4.7: GROUPING SETS and CUBE have no atomic."},
    {"ROW_NUMBER", kTier3, "QL_CONTRACT §4.7: window functions have no atomic."},
    {"RANK", kTier3, "QL_CONTRACT §4.7: window functions have no atomic."},
    {"DENSE_RANK", kTier3, "QL_CONTRACT §4.7: window functions have no atomic."},
    {"LAG", kTier3, "QL_CONTRACT §4.7: window functions have no atomic."},
    {"LEAD", kTier3, "QL_CONTRACT §4.7: window functions have no atomic."},
    {"NTILE", kTier3, "QL_CONTRACT §4.7: window functions have no atomic."},
    {"PG_PROC", kTier3,
     "QL_CONTRACT §2 (catalog): z7 has no function catalog -- the §4.1/§4.2 functions are compiled "
     "by the SQL compiler, not registered rows, so there is nothing to list. Provided instead: "
     "pg_class, "
     "pg_attribute, pg_type, pg_namespace, pg_index, pg_indexes, pg_constraint, pg_tables, "
     "pg_description."},
    {"PG_SETTINGS", kTier3,
     "QL_CONTRACT §2 (catalog): z7 has no GUC table. A connection is a process here; the client "
     "settings a driver sends are accepted as notices and each answers `SHOW <name>` from a "
     "constant."},
    {"PG_ROLES", kTier3,
     "QL_CONTRACT §2 (catalog): z7 has no authentication and no role catalog -- the process that "
     "opened the file is the only user there is."},
    {"PG_AUTHID", kTier3,
     "QL_CONTRACT §2 (catalog): z7 has no authentication and no role catalog -- the process that "
     "opened the file is the only user there is."},
    {"PG_DATABASE", kTier3,
     "QL_CONTRACT §2 (catalog): z7 is one database per file and there is no cluster to list. "
     "`SELECT current_database()` names this one."},
    {"PG_ENUM", kTier3,
     "QL_CONTRACT §2 (catalog): z7 has no enum types -- a column's kind is one of eight and none "
     "of them is user-defined."},
    {"PG_OPERATOR", kTier3,
     "QL_CONTRACT §2 (catalog): operators are compiled by the SQL compiler against the index "
     "families a "
     "predicate names; there is no operator catalog to read."},
    {"PG_AM", kTier3,
     "QL_CONTRACT §2 (catalog): an index family is one of a closed set in the "
     "collection catalog, not an access-method row. `db_indexes` and `pg_indexes` name the family "
     "of each index."},
    {"PG_TRIGGER", kTier3,
     "QL_CONTRACT §2: triggers have no atomic, so there is no trigger catalog."},
    {"PG_REWRITE", kTier3,
     "QL_CONTRACT §2: a user `CREATE VIEW` is Tier 3 (a query rewrite at prepare is a second "
     "planner path), so there is no rule catalog."},
    {"PG_STAT_ACTIVITY", kTier3,
     "QL_CONTRACT §2 (catalog): there is no connection table -- a connection is a process here."},
    // The GQL rows.
    {"ANY CHEAPEST over several edge steps", kTier2,
     "GQL profile P1: the cheapest search takes ONE COST, so an ANY CHEAPEST pattern crosses "
     "exactly one edge step -- one edge, quantified or not -- which carries it (design Q36). A "
     "COST per step over several edge steps is a P1 construct."},
    {"search()", kTier2,
     "GQL profile P1: the typo-tolerant `search()` and `search_score()` inside a GQL body are P1 "
     "constructs (design Q30). A GQL body matches text through the index as SQL spells it, "
     "`to_tsvector('simple', n.field) @@ to_tsquery('simple', q)`, and ranks with `bm25(n.field, "
     "q)`."},
    {"ALL SHORTEST", kTier2,
     "GQL profile P1: ALL SHORTEST is a P1 construct, after the P0 release."},
    {"SIMPLE", kTier2,
     "GQL profile P1: the SIMPLE path mode is a P1 construct, after the P0 release."},
    {"selector with a path mode", kTier2,
     "GQL profile P1: a path pattern takes a selector (ANY, ANY SHORTEST, ANY CHEAPEST, which "
     "search walks) OR a path mode (WALK, TRAIL, ACYCLIC), not both; the combined form needs a "
     "separately verified nested pattern, a P1 construct."},
    {"nested quantifier", kTier2,
     "GQL profile P1: a quantifier inside a quantified subpath is a P1 construct (design Q10): v1 "
     "keeps one active counter per path search. Quantifiers written one after another are "
     "accepted."},
    {"label conjunction", kTier2,
     "GQL profile P1: label conjunction `&` is a P1 construct; a label test is a name or an "
     "alternation `A|B`."},
    {"label negation", kTier2,
     "GQL profile P1: label negation `!` is a P1 construct; a label test is a name or an "
     "alternation `A|B`."},
    {"label wildcard", kTier2,
     "GQL profile P1: the label wildcard `%` is a P1 construct; write no label to match any "
     "element."},
    {"INTERSECT", kTier2, "GQL profile P1: INTERSECT inside a GRAPH_TABLE body is a P1 construct."},
    {"EXCEPT", kTier2, "GQL profile P1: EXCEPT inside a GRAPH_TABLE body is a P1 construct."},
    {"OPTIONAL block", kTier2,
     "GQL profile P1: ISO's block form OPTIONAL { MATCH ...; MATCH ... } is a P1 construct (design "
     "Q17). OPTIONAL MATCH p1, p2 [WHERE ...] already matches every pattern optional together."},
    {"OPTIONAL CALL", kTier2,
     "GQL profile P1: OPTIONAL CALL, the left-outer form that keeps an input row its body gives no "
     "row, is a P1 construct (design Q21). CALL (...) { ... } drops such a row, as an inner join "
     "does."},
    {"NEXT inside CALL", kTier2,
     "GQL profile P1: a CALL body is one stage (design Q22); NEXT inside it is a P1 construct. "
     "Chain stages after the CALL instead."},
    {"mixed UNION", kTier2,
     "GQL profile P1: one UNION chain takes one conjunction (design Q24); mixing UNION ALL with "
     "UNION or UNION DISTINCT needs ISO's parenthesised composite form, a P1 construct."},
    {"PATH_SUM", kTier3,
     "GQL profile, not adopted: a path accumulator is SUM over the path's group variable in a LET "
     "(horizontal aggregation, `LET total = SUM(e.cost)`)."},
    {"PATH_PRODUCT", kTier3,
     "GQL profile, not adopted: a path product is EXP(SUM(LN(x))) over the path's group variable "
     "in a LET (horizontal aggregation), for strictly positive values."},
    {"PATH_MIN", kTier3,
     "GQL profile, not adopted: a path accumulator is MIN over the path's group variable in a LET "
     "(horizontal aggregation)."},
    {"PATH_MAX", kTier3,
     "GQL profile, not adopted: a path accumulator is MAX over the path's group variable in a LET "
     "(horizontal aggregation)."},
    {"PATH_AVG", kTier3,
     "GQL profile, not adopted: a path accumulator is AVG over the path's group variable in a LET "
     "(horizontal aggregation)."},
    {"VERTEX_ID", kTier3, "GQL profile, not adopted: an element's id is ELEMENT_ID."},
    {"EDGE_ID", kTier3, "GQL profile, not adopted: an element's id is ELEMENT_ID."},
    {"COLUMNS", kTier3,
     "GQL profile, not adopted: the SQL/PGQ GRAPH_TABLE ... COLUMNS (...) body is removed, with no "
     "compatibility alias (owner decision, docs/lang/GQL_PROFILE_DESIGN.md). GRAPH_TABLE takes a "
     "GQL body: write RETURN ... instead of COLUMNS (...)."},
};

}  // namespace

// Covers indexes 0 (LIKE) to 80 (PG_STAT_ACTIVITY). More rows than the two counts allow fail to
// compile, but fewer leave zeroed rows at the array's end, whose null construct the GQL lookup
// would then compare. Raising the wrong count compiles too: with a new SQL row and kGqlRowCount
// raised to 24, the cut stays at 81 and the last SQL row is read as a GQL one. The header's
// `extern` declaration gives this const object external linkage, and constinit has it ready before
// any dynamic initialiser runs.
constinit const std::span<const RefusalRow, kSqlRowCount> SQL_TABLE{refusal_table_rows,
                                                                    kSqlRowCount};
// Starts at index 81 (ANY CHEAPEST over several edge steps) and ends at index 103 (COLUMNS). The
// offset is the SQL count, so this view moves along when SQL rows are added and kSqlRowCount is
// raised with them. Both views point into the array above, which has static storage, so rows and
// their texts may be held for the life of the program. Constructs here are matched byte for byte:
// `SIMPLE` finds its row and `simple` does not, and `label negation` must be asked for in just
// that spelling.
constinit const std::span<const RefusalRow, kGqlRowCount> GQL_TABLE{
    refusal_table_rows + kSqlRowCount, kGqlRowCount};

}  // namespace zorvial::lang::refuse
