// The one registry of functions: every entry in its place and named where it is
// callable, the GQL codes and the SQL text functions naming their entries, the
// name tables the grammars read taken from it, and the arity texts messages
// give.
#include "lang/src/registry/function_registry.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "lang/src/syntax/sql/gql_ast.h"

namespace zorvial::lang {
namespace function_registry_test {

TEST(FunctionRegistry, EveryEntryStandsAtItsIdAndIsNamedOnce) {
  std::set<std::string_view> sql, gql;
  for (size_t id = 0; id < kFunctionCount; ++id) {
    const FunctionEntry& entry = kFunctions[id];
    EXPECT_EQ(static_cast<size_t>(entry.id), id) << entry.debug_name;
    ASSERT_TRUE(entry.sql_name || entry.gql_name) << entry.debug_name;
    if (entry.sql_name) {
      EXPECT_TRUE(sql.insert(entry.sql_name).second) << entry.sql_name;
    }
    if (entry.gql_name) {
      EXPECT_TRUE(gql.insert(entry.gql_name).second) << entry.gql_name;
    }
    if (entry.sql_name && entry.gql_name) {
      std::string upper(entry.sql_name);
      for (char& c : upper) c = static_cast<char>(c - ('a' <= c && c <= 'z' ? 32 : 0));
      EXPECT_EQ(upper, entry.gql_name) << "one function, one name in both languages";
    }
  }
  EXPECT_EQ(sql.size(), 12u);
  EXPECT_EQ(gql.size(), 30u);
}

// The SQL text functions are their entries, and the six GQL shares are the same
// entries.
TEST(FunctionRegistry, TheLanguagesShareTheEntriesOfTheirCommonFunctions) {
  EXPECT_EQ(text_function(StrFunc::StartsWith).sql_name, std::string_view("starts_with"));
  EXPECT_EQ(text_function(StrFunc::Substring).debug_name, std::string_view("Substring"));
  const std::pair<uint8_t, StrFunc> shared[] = {
      {GqlScalarFn::Lower, StrFunc::Lower},         {GqlScalarFn::Upper, StrFunc::Upper},
      {GqlScalarFn::Trim, StrFunc::Trim},           {GqlScalarFn::Length, StrFunc::Length},
      {GqlScalarFn::Substring, StrFunc::Substring}, {GqlScalarFn::Concat, StrFunc::Concat}};
  for (const auto& [code, func] : shared)
    EXPECT_EQ(kGqlScalarFunctions[code], function_of(func)) << kGqlScalarNames[code];
}

// The grammar's name tables are the registry's names, code for code, and find
// their codes back.
TEST(FunctionRegistry, TheGqlNameTablesAreTheRegistrysNames) {
  for (uint8_t code = 0; code < GqlScalarFn::kCount; ++code) {
    EXPECT_EQ(std::string_view(kGqlScalarNames[code]),
              function_entry(kGqlScalarFunctions[code]).gql_name);
    EXPECT_EQ(GqlScalarFn::from_name(kGqlScalarNames[code]), code);
  }
  for (uint8_t code = 0; code < PathFn::kCount; ++code)
    EXPECT_EQ(PathFn::from_name(function_entry(kGqlPathFunctions[code]).gql_name), code);
  for (uint8_t code = 0; code < GqlAggregateFn::kCount; ++code)
    EXPECT_EQ(GqlAggregateFn::from_name(function_entry(kGqlAggregateFunctions[code]).gql_name),
              code);
  EXPECT_EQ(GqlScalarFn::from_name("SPLIT_PART"), kNoGqlFunction);
  EXPECT_EQ(std::string_view(kGqlScalarNames[GqlScalarFn::Power]), "POWER");
  EXPECT_EQ(std::string_view(kGqlPathNames[PathFn::DestinationNodeId]), "DESTINATION_NODE_ID");
}

TEST(FunctionRegistry, ArityTextsAndMisfits) {
  EXPECT_EQ(arity_text(Arity{1, 1}), "1");
  EXPECT_EQ(arity_text(Arity{2, 3}), "2 to 3");
  EXPECT_EQ(arity_text(Arity{1, Arity::kVariadic}), "1 or more");
  const struct {
    uint8_t fn;
    size_t count;
    std::optional<std::string> misfit;
  } cases[] = {
      {GqlScalarFn::Abs, 1, std::nullopt},       {GqlScalarFn::Abs, 2, "1"},
      {GqlScalarFn::Power, 2, std::nullopt},     {GqlScalarFn::Power, 1, "2"},
      {GqlScalarFn::Substring, 3, std::nullopt}, {GqlScalarFn::Substring, 4, "2 to 3"},
      {GqlScalarFn::Concat, 9, std::nullopt},    {GqlScalarFn::Concat, 0, "1 or more"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(gql_scalar_arity_misfit(c.fn, c.count), c.misfit)
        << kGqlScalarNames[c.fn] << " of " << c.count;
  EXPECT_TRUE(text_function(StrFunc::Concat).sql_arity.admits(0));
  EXPECT_TRUE(text_function(StrFunc::Concat).sql_arity.admits(200));
  EXPECT_FALSE(text_function(StrFunc::SplitPart).sql_arity.admits(2));
}

// The typing's words for a path function's argument are the registry's kinds.
TEST(FunctionRegistry, ArgumentKindsNameWhatAPathFunctionTakes) {
  EXPECT_STREQ(value_kind_noun(function_entry(FunctionId::Nodes).arguments[0]), "a path");
  EXPECT_STREQ(value_kind_noun(function_entry(FunctionId::Labels).arguments[0]),
               "a node or an edge");
  EXPECT_STREQ(value_kind_noun(function_entry(FunctionId::SourceNodeId).arguments[0]), "an edge");
  EXPECT_STREQ(value_kind_noun(function_entry(FunctionId::ArrayLength).arguments[0]), "a list");
}

}  // namespace function_registry_test
}  // namespace zorvial::lang
