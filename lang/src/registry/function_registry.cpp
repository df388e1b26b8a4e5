/*
 * Checks the registry table while compiling and words arities and value kinds for messages. The
 * two checks run in static_asserts, so a table that breaks its order or naming rules stops the
 * build and costs nothing at run time.
 */
#include "lang/src/registry/function_registry.h"

#include "core/kernel/src/base/str.h"

namespace zorvial::lang {

namespace {

// function_entry indexes kFunctions by id without a search, so two swapped rows would answer for
// each other. A row left out is caught too: the array's last entry is then zeroed, and its id 0
// (Lower) is not 35.
constexpr bool entries_in_order() {
  for (size_t id = 0; id < kFunctionCount; ++id)
    if (static_cast<size_t>(kFunctions[id].id) != id) return false;
  return true;
}
static_assert(entries_in_order(), "the registry holds its entries in FunctionId order");

constexpr bool named_and_counted() {
  for (const FunctionEntry& entry : kFunctions) {
    if (entry.sql_name == nullptr && entry.gql_name == nullptr) return false;
    // A max of 0 marks "no arity", not min: concat takes {0, kVariadic} in SQL and passes. A named
    // function of exactly no arguments would therefore be rejected here.
    if (entry.sql_name != nullptr && entry.sql_arity.max == 0) return false;
    if (entry.gql_name != nullptr && entry.gql_arity.max == 0) return false;
  }
  return true;
}
static_assert(named_and_counted(), "every entry is named and has an arity where it is named");

}  // namespace

std::string arity_text(Arity arity) {
  // The variadic test comes first, since 255 is a marker and not a bound: {1, 255} reads "1 or
  // more" and would otherwise read "1 to 255". Of the rest, {2, 2} reads "2" and {2, 3} reads "2
  // to 3".
  if (arity.max == Arity::kVariadic) return kernel::str_cat(size_t{arity.min}, " or more");
  if (arity.min == arity.max) return kernel::str_cat(size_t{arity.min});
  return kernel::str_cat(size_t{arity.min}, " to ", size_t{arity.max});
}

const char* value_kind_noun(ValueKind kind) {
  switch (kind) {
    case ValueKind::None:
      return "nothing";
    case ValueKind::Any:
      return "a value";
    case ValueKind::Text:
      return "text";
    case ValueKind::Integer:
      return "an integer";
    case ValueKind::Number:
      return "a number";
    case ValueKind::Boolean:
      return "a boolean";
    case ValueKind::Path:
      return "a path";
    case ValueKind::Element:
      return "a node or an edge";
    case ValueKind::Node:
      return "a node";
    case ValueKind::Edge:
      return "an edge";
    case ValueKind::List:
      return "a list";
  }
  // The switch has no default, so a value outside the enum lands here and reads the same as Any.
  return "a value";
}

}  // namespace zorvial::lang
