// This folder: the one registry of the built-in functions, below the grammars that read it.
//
// The registry: one entry per function of either language, in FunctionId order, holding its SQL
// name (as calls, printed forms, EXPLAIN texts and messages spell it), its GQL name (likewise,
// upper case), its debug name, its arity in each language, the kinds its arguments take and the
// kind it answers. The parsers, the printers, the GQL typing and planner and the evaluators in
// lang/src/functions/ all read their names and arities here; an evaluator is keyed by its entry.
// The SQL text functions come first, in StrFunc order, so a StrFunc is its FunctionId; the codes
// the GQL tree stores (GqlScalarFn, PathFn, GqlAggregateFn) name entries through the tables
// below.
//
// Invariants: (1) kFunctions[id].id == id for every id; (2) an entry has a SQL name, a GQL name
// or both, and an arity in each language it has a name in; (3) a function that answers the same
// in both languages is one entry with both names.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zorvial::lang {

enum class FunctionId : uint8_t {
  // The SQL text functions, in StrFunc order; LOWER to CONCAT are GQL's too.
  Lower,
  Upper,
  Length,
  Concat,
  Substring,
  Left,
  Right,
  Trim,
  SplitPart,
  Replace,
  Position,
  StartsWith,
  // The GQL numeric functions.
  Abs,
  Sqrt,
  Power,
  Exp,
  Ln,
  // The GQL path and element functions, in PathFn order.
  PathLength,
  PathFirst,
  PathLast,
  Nodes,
  Edges,
  IsAcyclic,
  IsTrail,
  ElementId,
  SourceNodeId,
  DestinationNodeId,
  Labels,
  PropertyNames,
  ArrayLength,
  // The GQL aggregates, in GqlAggregateFn order.
  Count,
  Sum,
  Avg,
  Min,
  Max,
  ArrayAgg,
};

inline constexpr size_t kFunctionCount = static_cast<size_t>(FunctionId::ArrayAgg) + 1;

// The SQL text functions a row expression calls.
enum class StrFunc : uint8_t {
  Lower,
  Upper,
  Length,
  Concat,
  Substring,
  Left,
  Right,
  Trim,
  SplitPart,
  Replace,
  Position,
  StartsWith
};

constexpr FunctionId function_of(StrFunc func) { return static_cast<FunctionId>(func); }

// What an argument takes or a function answers. Text takes any value with a text form in GQL
// (booleans and numbers included); Number an integer or a float; Element a node or an edge.
enum class ValueKind : uint8_t {
  None,
  Any,
  Text,
  Integer,
  Number,
  Boolean,
  Path,
  Element,
  Node,
  Edge,
  List
};

// How many arguments a call takes: min..=max, max kVariadic for any number from min.
struct Arity {
  uint8_t min = 0;
  uint8_t max = 0;
  constexpr bool admits(size_t count) const {
    return count >= min && (max == kVariadic || count <= max);
  }
  static constexpr uint8_t kVariadic = 255;
};

struct FunctionEntry {
  FunctionId id;
  const char* sql_name;    // lower; null when SQL has no such function
  const char* gql_name;    // LOWER; null when GQL has no such function
  const char* debug_name;  // Lower
  Arity sql_arity;
  Arity gql_arity;
  // The kinds of the first three arguments (None past the last); every further argument of a
  // variadic call takes the kind of the last one given here.
  std::array<ValueKind, 3> arguments;
  ValueKind result;
};

namespace registry_detail {

using K = ValueKind;
inline constexpr Arity kNone{0, 0};
constexpr Arity exactly(uint8_t n) { return Arity{n, n}; }
inline constexpr uint8_t kAny = Arity::kVariadic;

}  // namespace registry_detail

// clang-format off
inline constexpr std::array<FunctionEntry, kFunctionCount> kFunctions = [] {
  using namespace registry_detail;
  using F = FunctionId;
  return std::array<FunctionEntry, kFunctionCount>{{
      // id               SQL            GQL                    debug                SQL arity   GQL arity   arguments                          result
      {F::Lower,          "lower",       "LOWER",               "Lower",             exactly(1), exactly(1), {K::Text},                         K::Text},
      {F::Upper,          "upper",       "UPPER",               "Upper",             exactly(1), exactly(1), {K::Text},                         K::Text},
      {F::Length,         "length",      "LENGTH",              "Length",            exactly(1), exactly(1), {K::Text},                         K::Integer},
      {F::Concat,         "concat",      "CONCAT",              "Concat",            {0, kAny},  {1, kAny},  {K::Any},                          K::Text},
      {F::Substring,      "substring",   "SUBSTRING",           "Substring",         {2, 3},     {2, 3},     {K::Text, K::Integer, K::Integer}, K::Text},
      {F::Left,           "left",        nullptr,               "Left",              exactly(2), kNone,      {K::Text, K::Integer},             K::Text},
      {F::Right,          "right",       nullptr,               "Right",             exactly(2), kNone,      {K::Text, K::Integer},             K::Text},
      {F::Trim,           "trim",        "TRIM",                "Trim",              exactly(1), exactly(1), {K::Text},                         K::Text},
      {F::SplitPart,      "split_part",  nullptr,               "SplitPart",         exactly(3), kNone,      {K::Text, K::Text, K::Integer},    K::Text},
      {F::Replace,        "replace",     nullptr,               "Replace",           exactly(3), kNone,      {K::Text, K::Text, K::Text},       K::Text},
      {F::Position,       "position",    nullptr,               "Position",          exactly(2), kNone,      {K::Text, K::Text},                K::Integer},
      {F::StartsWith,     "starts_with", nullptr,               "StartsWith",        exactly(2), kNone,      {K::Text, K::Text},                K::Boolean},
      {F::Abs,            nullptr,       "ABS",                 "Abs",               kNone,      exactly(1), {K::Number},                       K::Number},
      {F::Sqrt,           nullptr,       "SQRT",                "Sqrt",              kNone,      exactly(1), {K::Number},                       K::Number},
      {F::Power,          nullptr,       "POWER",               "Power",             kNone,      exactly(2), {K::Number, K::Number},            K::Number},
      {F::Exp,            nullptr,       "EXP",                 "Exp",               kNone,      exactly(1), {K::Number},                       K::Number},
      {F::Ln,             nullptr,       "LN",                  "Ln",                kNone,      exactly(1), {K::Number},                       K::Number},
      {F::PathLength,     nullptr,       "PATH_LENGTH",         "PathLength",        kNone,      exactly(1), {K::Path},                         K::Integer},
      {F::PathFirst,      nullptr,       "PATH_FIRST",          "PathFirst",         kNone,      exactly(1), {K::Path},                         K::Node},
      {F::PathLast,       nullptr,       "PATH_LAST",           "PathLast",          kNone,      exactly(1), {K::Path},                         K::Node},
      {F::Nodes,          nullptr,       "NODES",               "Nodes",             kNone,      exactly(1), {K::Path},                         K::List},
      {F::Edges,          nullptr,       "EDGES",               "Edges",             kNone,      exactly(1), {K::Path},                         K::List},
      {F::IsAcyclic,      nullptr,       "IS_ACYCLIC",          "IsAcyclic",         kNone,      exactly(1), {K::Path},                         K::Boolean},
      {F::IsTrail,        nullptr,       "IS_TRAIL",            "IsTrail",           kNone,      exactly(1), {K::Path},                         K::Boolean},
      {F::ElementId,      nullptr,       "ELEMENT_ID",          "ElementId",         kNone,      exactly(1), {K::Element},                      K::Text},
      {F::SourceNodeId,   nullptr,       "SOURCE_NODE_ID",      "SourceNodeId",      kNone,      exactly(1), {K::Edge},                         K::Text},
      {F::DestinationNodeId, nullptr,    "DESTINATION_NODE_ID", "DestinationNodeId", kNone,      exactly(1), {K::Edge},                         K::Text},
      {F::Labels,         nullptr,       "LABELS",              "Labels",            kNone,      exactly(1), {K::Element},                      K::List},
      {F::PropertyNames,  nullptr,       "PROPERTY_NAMES",      "PropertyNames",     kNone,      exactly(1), {K::Element},                      K::List},
      {F::ArrayLength,    nullptr,       "ARRAY_LENGTH",        "ArrayLength",       kNone,      exactly(1), {K::List},                         K::Integer},
      {F::Count,          nullptr,       "COUNT",               "Count",             kNone,      exactly(1), {K::Any},                          K::Integer},
      {F::Sum,            nullptr,       "SUM",                 "Sum",               kNone,      exactly(1), {K::Number},                       K::Number},
      {F::Avg,            nullptr,       "AVG",                 "Avg",               kNone,      exactly(1), {K::Number},                       K::Number},
      {F::Min,            nullptr,       "MIN",                 "Min",               kNone,      exactly(1), {K::Any},                          K::Any},
      {F::Max,            nullptr,       "MAX",                 "Max",               kNone,      exactly(1), {K::Any},                          K::Any},
      {F::ArrayAgg,       nullptr,       "ARRAY_AGG",           "ArrayAgg",          kNone,      exactly(1), {K::Any},                          K::List},
  }};
}();
// clang-format on

constexpr const FunctionEntry& function_entry(FunctionId id) {
  return kFunctions[static_cast<size_t>(id)];
}
constexpr const FunctionEntry& text_function(StrFunc func) {
  return function_entry(function_of(func));
}

// The entries the GQL tree's codes name, code by code.
inline constexpr std::array<FunctionId, 11> kGqlScalarFunctions = {
    FunctionId::Abs,    FunctionId::Sqrt,      FunctionId::Power, FunctionId::Exp,
    FunctionId::Ln,     FunctionId::Lower,     FunctionId::Upper, FunctionId::Trim,
    FunctionId::Length, FunctionId::Substring, FunctionId::Concat};
inline constexpr std::array<FunctionId, 13> kGqlPathFunctions = [] {
  std::array<FunctionId, 13> out{};
  for (size_t code = 0; code < out.size(); ++code)
    out[code] = static_cast<FunctionId>(static_cast<size_t>(FunctionId::PathLength) + code);
  return out;
}();
inline constexpr std::array<FunctionId, 6> kGqlAggregateFunctions = {
    FunctionId::Count, FunctionId::Sum, FunctionId::Avg,
    FunctionId::Min,   FunctionId::Max, FunctionId::ArrayAgg};

// The GQL names of `functions`, in their order.
template <size_t N>
constexpr std::array<const char*, N> gql_names_of(const std::array<FunctionId, N>& functions) {
  std::array<const char*, N> names{};
  for (size_t code = 0; code < N; ++code) names[code] = function_entry(functions[code]).gql_name;
  return names;
}

// How a message words `arity`: "1", "2 to 3", "1 or more".
std::string arity_text(Arity arity);

// What a message says an argument of `kind` must be: "a path", "a node or an edge", "an edge",
// "a list", "text", "a number", ...
const char* value_kind_noun(ValueKind kind);

}  // namespace zorvial::lang
