// The GQL syntax tree: what the GQL parsers build from the body written inside
// `GRAPH_TABLE ( ... )` and from the expressions of the outer SELECT around it, and what the
// scope checks, the typing and the planners read and the GQL printer writes back.
//
// The tree is a plain owned value: every node owns its children, lists are vectors, single
// children of an expression are boxes, and a copy is a deep structural copy.
//
// Names: an unquoted variable is stored folded to ASCII lower case, a quoted one as written;
// labels and property names keep their token's text exactly.
//
// Invariant (1): every expression node knows its operator height, the number of operator nodes
// (the operator levels and the cast suffixes: Compare, Not, And, Or, Neg, Arith, Concat, IsNull,
// InList, In, Cast and the vector-distance form of IndexCall) on its deepest path, and an Exists
// one more than the deepest expression written in its body. The parser refuses an operator or an
// EXISTS that would make it more than kMaxOperatorChain, and the nesting counter bounds every
// other way down, so copying, comparing, printing and releasing a tree recurse a bounded depth.
// The height is derived from the children and is not part of equality.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "lang/src/registry/function_registry.h"
#include "lang/src/syntax/sql/boolean_filter.h"
#include "lang/src/syntax/sql/box.h"
#include "lang/src/syntax/sql/debug_form.h"
#include "lang/src/syntax/sql/text_spatial.h"
#include "lang/src/syntax/sql/value_expr.h"
#include "lang/src/syntax/sql/variant_alternative.h"

namespace zorvial::lang {

struct AstExpr;
struct GqlStatement;
struct GqlPart;
struct SearchCall;

// ---- The closed name tables of the GQL expression pack. Codes are bytes; 255 is no function.

inline constexpr uint8_t kNoGqlFunction = 255;

struct GqlScalarFn {
  enum Code : uint8_t {
    Abs = 0,
    Sqrt = 1,
    Power = 2,
    Exp = 3,
    Ln = 4,
    Lower = 5,
    Upper = 6,
    Trim = 7,
    Length = 8,
    Substring = 9,
    Concat = 10,
  };
  static constexpr uint8_t kCount = 11;
  // The code of an upper-cased name compared byte for byte; kNoGqlFunction for any other.
  static uint8_t from_name(std::string_view upper);
  // The upper-case name of a code below kCount.
  static std::string_view name(uint8_t code);
};

struct PathFn {
  enum Code : uint8_t {
    PathLength = 0,
    PathFirst = 1,
    PathLast = 2,
    Nodes = 3,
    Edges = 4,
    IsAcyclic = 5,
    IsTrail = 6,
    ElementId = 7,
    SourceNodeId = 8,
    DestinationNodeId = 9,
    Labels = 10,
    PropertyNames = 11,
    ArrayLength = 12,
  };
  static constexpr uint8_t kCount = 13;
  static uint8_t from_name(std::string_view upper);
  static std::string_view name(uint8_t code);
};

// The aggregates of the pack, in the order their list names them.
struct GqlAggregateFn {
  enum Code : uint8_t { Count = 0, Sum = 1, Avg = 2, Min = 3, Max = 4, ArrayAgg = 5 };
  static constexpr uint8_t kCount = 6;
  static uint8_t from_name(std::string_view upper);
  static std::string_view name(uint8_t code);
};

// The eleven scalar names in code order.
std::vector<std::string_view> gql_scalar_function_names();
// The arity text of scalar function `fn` ("2", "2 to 3", "1 or more", "1"), or nothing when
// `count` arguments fit it.
std::optional<std::string> gql_scalar_arity_misfit(uint8_t fn, size_t count);
// "COUNT, SUM, AVG, MIN, MAX and ARRAY_AGG".
std::string aggregate_function_names();
// "PATH_LENGTH, PATH_FIRST, ... PROPERTY_NAMES and ARRAY_LENGTH".
std::string path_function_names();

// The target of a GQL cast.
enum class GqlCastType : uint8_t {
  Text = 0,
  BigInt = 1,
  Double = 2,
  Boolean = 3,
  Jsonb = 4,
  Date = 5,
  Timestamptz = 6,
};

// The upper-case names by code, read from the function registry: the names the parser, the
// resolver, the planner, the evaluator and every printed form read.
static_assert(kGqlScalarFunctions.size() == GqlScalarFn::kCount);
static_assert(kGqlPathFunctions.size() == PathFn::kCount);
static_assert(kGqlAggregateFunctions.size() == GqlAggregateFn::kCount);
inline constexpr std::array<const char*, GqlScalarFn::kCount> kGqlScalarNames =
    gql_names_of(kGqlScalarFunctions);
inline constexpr std::array<const char*, PathFn::kCount> kGqlPathNames =
    gql_names_of(kGqlPathFunctions);
inline constexpr std::array<const char*, GqlAggregateFn::kCount> kGqlAggregateNames =
    gql_names_of(kGqlAggregateFunctions);
inline constexpr std::array<const char*, 7> kGqlCastNames = {
    "TEXT", "BIGINT", "DOUBLE PRECISION", "BOOLEAN", "JSONB", "DATE", "TIMESTAMPTZ"};
// TEXT, BIGINT, DOUBLE PRECISION, BOOLEAN, JSONB, DATE, TIMESTAMPTZ.
std::string_view gql_cast_type_name(GqlCastType type);

enum class ArithOp : uint8_t { Add = 0, Sub = 1, Mul = 2, Div = 3, Mod = 4, Pow = 5 };
// +, -, *, /, %, ^.
std::string_view arith_op_text(ArithOp op);

// The operator of a vector distance: `<=>` 0, `<->` 1, `<#>` 2.
enum class VectorOp : uint8_t { Cosine = 0, L2 = 1, InnerProduct = 2 };
std::string_view vector_op_text(VectorOp op);

// ---- Expressions.

struct AstExpr {
  struct Literal {
    ValueExpr value;  // Null, Bool, Num (with its integer flag and exact value) or Str
    bool operator==(const Literal&) const = default;
  };
  struct Param {
    uint64_t index;  // n of $n, as written
    bool operator==(const Param&) const = default;
  };
  // A variable in a GQL body; a column of the relation in the outer SELECT.
  struct Name {
    std::string name;
    bool operator==(const Name&) const = default;
  };
  struct Property {
    std::string variable;
    std::string property;
    bool operator==(const Property&) const = default;
  };
  struct Compare {
    CompareOp op;
    Box<AstExpr> left;
    Box<AstExpr> right;
    bool operator==(const Compare&) const = default;
  };
  struct Not {
    Box<AstExpr> operand;
    bool operator==(const Not&) const = default;
  };
  struct And {
    Box<AstExpr> left;
    Box<AstExpr> right;
    bool operator==(const And&) const = default;
  };
  struct Or {
    Box<AstExpr> left;
    Box<AstExpr> right;
    bool operator==(const Or&) const = default;
  };
  struct Neg {
    Box<AstExpr> operand;
    bool operator==(const Neg&) const = default;
  };
  struct Arith {
    ArithOp op;
    Box<AstExpr> left;
    Box<AstExpr> right;
    bool operator==(const Arith&) const = default;
  };
  struct Concat {
    Box<AstExpr> left;
    Box<AstExpr> right;
    bool operator==(const Concat&) const = default;
  };
  struct IsNull {
    Box<AstExpr> operand;
    bool negated = false;  // IS NOT NULL
    bool operator==(const IsNull&) const = default;
  };
  // x [NOT] IN (a, b, ...).
  struct InList {
    Box<AstExpr> operand;
    bool negated = false;
    std::vector<AstExpr> items;
    bool operator==(const InList&) const = default;
  };
  // x [NOT] IN e, where e is one list-valued expression.
  struct In {
    Box<AstExpr> operand;
    bool negated = false;
    Box<AstExpr> right;
    bool operator==(const In&) const = default;
  };
  struct CaseBranch {
    Box<AstExpr> when;
    Box<AstExpr> then;
    bool operator==(const CaseBranch&) const = default;
  };
  struct Case {
    std::optional<Box<AstExpr>> operand;  // absent for a searched CASE
    std::vector<CaseBranch> branches;     // never empty
    std::optional<Box<AstExpr>> otherwise;
    bool operator==(const Case&) const = default;
  };
  struct Cast {
    Box<AstExpr> operand;
    GqlCastType target;
    bool operator==(const Cast&) const = default;
  };
  struct Coalesce {
    std::vector<AstExpr> args;
    bool operator==(const Coalesce&) const = default;
  };
  struct NullIf {
    Box<AstExpr> first;
    Box<AstExpr> second;
    bool operator==(const NullIf&) const = default;
  };
  struct ScalarCall {
    uint8_t fn;  // a GqlScalarFn code
    std::vector<AstExpr> args;
    bool operator==(const ScalarCall&) const = default;
  };
  struct Aggregate {
    uint8_t fn;  // a GqlAggregateFn code
    bool distinct = false;
    std::optional<Box<AstExpr>> argument;  // absent only for COUNT(*)
    bool operator==(const Aggregate&) const = default;
  };
  struct PathCall {
    uint8_t fn;  // a PathFn code
    Box<AstExpr> argument;
    bool operator==(const PathCall&) const = default;
  };
  struct List {
    std::vector<AstExpr> items;
    bool operator==(const List&) const = default;
  };
  // An index-backed operation: a text match, a BM25 score, a spatial predicate, ST_Distance or
  // a vector distance.
  struct IndexCall {
    Box<SearchCall> call;
    bool operator==(const IndexCall&) const = default;
  };
  // EXISTS { ... }: the body's statements; the RETURN of the body is checked and dropped.
  struct Exists {
    std::vector<GqlStatement> statements;
    bool operator==(const Exists&) const;
  };

  // Tags 0 to 23 in this order.
  using Variant = std::variant<Literal, Param, Name, Property, Compare, Not, And, Or, Neg, Arith,
                               Concat, IsNull, InList, In, Case, Cast, Coalesce, NullIf, ScalarCall,
                               Aggregate, PathCall, List, IndexCall, Exists>;
  Variant value;
  uint32_t height = 0;  // invariant (1)

  // Any alternative converts to an AstExpr, its height derived from its children.
  template <class T>
  requires is_alternative_v<T, Variant> AstExpr(T&& alternative)  // NOLINT: implicit by design
      : value(std::forward<T>(alternative)) {
    height = computed_height();
  }
  AstExpr(const AstExpr&);
  AstExpr(AstExpr&&) noexcept;
  AstExpr& operator=(const AstExpr&);
  AstExpr& operator=(AstExpr&&) noexcept;
  ~AstExpr();

  // Operator nodes one more than their deepest child; every other node its deepest child's.
  uint32_t computed_height() const;

  size_t tag() const { return value.index(); }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
  template <class T>
  T* get_if() {
    return std::get_if<T>(&value);
  }

  void debug(DebugFmt& f) const;
  // Structural equality (heights aside).
  bool operator==(const AstExpr& other) const;
};

// Structural equality of two parsed expressions: same variants, same fields, children equal.
bool ast_expr_eq(const AstExpr& a, const AstExpr& b);

// The one payload of the IndexCall variant.
struct SearchCall {
  // bm25(property, query): the BM25 score.
  struct Bm25 {
    Box<AstExpr> property;  // a property reference (Name or Property)
    ValueExpr query;        // a literal or a parameter
    bool operator==(const Bm25&) const = default;
  };
  // to_tsvector('simple', property) @@ to_tsquery('simple', query).
  struct TsMatch {
    Box<AstExpr> property;
    TsQuery query;
    bool operator==(const TsMatch&) const = default;
  };
  // ST_DWithin, ST_Intersects, ST_Within, ST_Contains, `&&`.
  struct Spatial {
    SpatialOp op;
    Box<AstExpr> property;
    SpatialArgs args;
    bool operator==(const Spatial&) const = default;
  };
  struct StDistance {
    Box<AstExpr> property;
    GeoArg point;
    bool operator==(const StDistance&) const = default;
  };
  // left <=> right, left <-> right, left <#> right.
  struct VectorDistance {
    VectorOp op;
    Box<AstExpr> left;
    Box<AstExpr> right;
    bool operator==(const VectorDistance&) const = default;
  };

  // Kinds in this order: Bm25 0, TsMatch 1, Spatial 2, StDistance 3, VectorDistance 4.
  using Variant = std::variant<Bm25, TsMatch, Spatial, StDistance, VectorDistance>;
  Variant value;

  void debug(DebugFmt& f) const;
  bool operator==(const SearchCall&) const = default;
};

// ---- Path patterns.

// One byte; values above 2 are selectors. Absent means no selector and the path mode WALK.
enum class SelectorOrMode : uint8_t {
  Walk = 0,
  Trail = 1,
  Acyclic = 2,
  Any = 3,
  AnyShortest = 4,
  AnyCheapest = 5,
};
// WALK, TRAIL, ACYCLIC, ANY, ANY SHORTEST, ANY CHEAPEST.
std::string_view selector_or_mode_text(SelectorOrMode value);
inline bool is_selector(SelectorOrMode value) { return static_cast<uint8_t>(value) > 2; }

enum class EdgeDirection : uint8_t { Right = 0, Left = 1, Any = 2 };

// {lower, upper}; an absent upper is unbounded. `*` {0,}, `+` {1,}, `?` {0,1}, `{n}` {n,n}.
struct Quantifier {
  uint32_t lower = 0;
  std::optional<uint32_t> upper;

  void debug(DebugFmt& f) const;
  bool operator==(const Quantifier&) const = default;
};

// The one kind of label term: a label name.
struct LabelTerm {
  std::string name;
  bool operator==(const LabelTerm&) const = default;
};

struct LabelExpr {
  struct Label {
    std::string name;
    bool operator==(const Label&) const = default;
  };
  // Two or more labels joined by `|`: the element carries any of them.
  struct Alternation {
    std::vector<LabelTerm> terms;
    bool operator==(const Alternation&) const = default;
  };
  std::variant<Label, Alternation> value;

  void debug(DebugFmt& f) const;
  bool operator==(const LabelExpr&) const = default;
};

struct NodePattern {
  std::optional<std::string> variable;
  std::optional<LabelExpr> labels;
  std::optional<AstExpr> where_;

  void debug(DebugFmt& f) const;
  bool operator==(const NodePattern&) const = default;
};

// The abbreviated forms `->`, `<-` and `-` are edges with every optional field absent.
struct EdgePattern {
  std::optional<std::string> variable;
  std::optional<LabelExpr> labels;
  std::optional<AstExpr> where_;
  std::optional<AstExpr> cost;
  std::optional<Quantifier> quantifier;
  EdgeDirection direction = EdgeDirection::Right;

  void debug(DebugFmt& f) const;
  bool operator==(const EdgePattern&) const = default;
};

// Shape invariants the parser guarantees: the first element is a Node or a Group; every Edge is
// followed by a Node or a Group; two Nodes are never adjacent; a Group holds a node and then
// pairs of an edge and a node, never a Group and never a quantified edge; only edges and groups
// carry quantifiers.
struct PatternElement {
  struct Group {
    std::vector<PatternElement> elements;
    Quantifier quantifier;  // a group is always quantified
    bool operator==(const Group&) const;
  };
  std::variant<NodePattern, EdgePattern, Group> value;

  void debug(DebugFmt& f) const;
  bool operator==(const PatternElement&) const = default;
};

struct PathPattern {
  std::optional<std::string> variable;  // the p of `p = ...`
  std::optional<SelectorOrMode> selector_or_mode;
  std::vector<PatternElement> elements;  // one or more

  void debug(DebugFmt& f) const;
  bool operator==(const PathPattern&) const = default;
};

// ---- Statements and RETURN.

// The RETURN clause's item and the outer SELECT's output item: an expression with an optional
// output name (`AS name`).
struct ReturnItem {
  AstExpr expr;
  std::optional<std::string> alias;

  void debug(DebugFmt& f) const;
  bool operator==(const ReturnItem&) const = default;
};
using OutputItem = ReturnItem;

// What a select or RETURN list reads: `*` alone, or the items.
struct SelectItems {
  bool star = false;
  std::vector<OutputItem> items;
};

struct OrderItem {
  AstExpr expr;
  bool descending = false;  // ASC and no word give false

  void debug(DebugFmt& f) const;
  bool operator==(const OrderItem&) const = default;
};

// An OFFSET or LIMIT count: a whole number below 2^53, or a parameter.
struct RowCount {
  struct Literal {
    uint64_t value;
    bool operator==(const Literal&) const = default;
  };
  struct Param {
    uint64_t index;  // $2 is 2
    bool operator==(const Param&) const = default;
  };
  std::variant<Literal, Param> value;

  void debug(DebugFmt& f) const;
  bool operator==(const RowCount&) const = default;
};
using CountValue = RowCount;

struct ReturnClause {
  bool distinct = false;
  bool star = false;  // RETURN *; then `items` is empty
  std::vector<ReturnItem> items;
  std::optional<std::vector<AstExpr>> group_by;
  std::vector<OrderItem> order_by;
  std::optional<RowCount> offset;
  std::optional<RowCount> limit;

  void debug(DebugFmt& f) const;
  bool operator==(const ReturnClause&) const = default;
};

// MATCH p, p [WHERE e]; OPTIONAL MATCH ...; the pattern form of an EXISTS body.
struct MatchClause {
  std::vector<PathPattern> patterns;  // one or more
  std::optional<AstExpr> where_;
  bool optional = false;  // OPTIONAL MATCH; never for the body form of EXISTS

  void debug(DebugFmt& f) const;
  bool operator==(const MatchClause&) const = default;
};
using MatchBody = MatchClause;

struct LetBinding {
  std::string variable;
  AstExpr value;

  void debug(DebugFmt& f) const;
  bool operator==(const LetBinding&) const = default;
};

struct GqlStatement {
  using Match = MatchClause;
  struct Let {
    std::vector<LetBinding> bindings;  // one or more
    bool operator==(const Let&) const = default;
  };
  struct Filter {
    AstExpr condition;
    bool operator==(const Filter&) const = default;
  };
  struct For {
    std::string variable;
    AstExpr list;
    bool operator==(const For&) const = default;
  };
  struct Call {
    std::vector<std::string> imports;  // possibly empty
    Box<GqlPart> body;
    bool operator==(const Call&) const;
  };

  // Tags in this order: Match 0, Let 1, Filter 2, For 3, Call 4.
  using Variant = std::variant<Match, Let, Filter, For, Call>;
  Variant value;

  template <class T>
  requires is_alternative_v<T, Variant> GqlStatement(T&& alternative)  // NOLINT: implicit
      : value(std::forward<T>(alternative)) {}
  GqlStatement(const GqlStatement&);
  GqlStatement(GqlStatement&&) noexcept;
  GqlStatement& operator=(const GqlStatement&);
  GqlStatement& operator=(GqlStatement&&) noexcept;
  ~GqlStatement();

  size_t tag() const { return value.index(); }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }

  void debug(DebugFmt& f) const;
  bool operator==(const GqlStatement& other) const;
};

// One stage: a statement list closed by a RETURN.
struct GqlPart {
  std::vector<GqlStatement> statements;  // possibly empty
  ReturnClause ret;

  void debug(DebugFmt& f) const;
  bool operator==(const GqlPart&) const = default;
};

struct GqlUnion {
  struct Single {
    GqlPart part;
    bool operator==(const Single&) const = default;
  };
  // Two or more parts; `all` for UNION ALL, false for UNION and UNION DISTINCT.
  struct Union {
    std::vector<GqlPart> parts;
    bool all = false;
    bool operator==(const Union&) const = default;
  };
  std::variant<Single, Union> value;

  void debug(DebugFmt& f) const;
  bool operator==(const GqlUnion&) const = default;
};

// The body of one GRAPH_TABLE segment: UNION chains joined by NEXT, in text order, never empty.
struct GqlQuery {
  std::vector<GqlUnion> unions;

  void debug(DebugFmt& f) const;
  bool operator==(const GqlQuery&) const = default;
};

// False for the words that may follow a relation in a FROM clause (JOIN, LEFT, FULL, WHERE,
// GROUP, ORDER, LIMIT, UNION, INNER, RIGHT, CROSS, HAVING, OFFSET, EXCEPT, WINDOW, NATURAL,
// INTERSECT); true for any other upper-cased word.
bool is_relation_alias_word(std::string_view upper);

}  // namespace zorvial::lang
