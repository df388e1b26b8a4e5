/*
 * Compares two catalog values by kind and settles what the values leave open by their rendered
 * text. compare_catalog_values chooses a rule from the kinds of both sides and hands mixed pairs
 * to the helpers, which keep the row's value on the left. catalog_value_before turns its four
 * outcomes into a yes or no for sorting, and catalog_row_before applies that to one column.
 */
#include "lang/src/virtual/catalog_value_order.h"

#include <cmath>
#include <optional>
#include <string>

#include "core/kernel/src/base/panic.h"
#include "lang/src/functions/bool_text.h"
#include "lang/src/functions/signed_integer_text.h"
#include "lang/src/virtual/catalog_value_text.h"

namespace zorvial::lang {

namespace {

using Kind = RowValue::Kind;

template <class T>
CatalogOrdering order_of(const T& a, const T& b) {
  // Needs nothing but < from the type, and reports Equal when neither side is less.
  if (a < b) return CatalogOrdering::Less;
  if (b < a) return CatalogOrdering::Greater;
  return CatalogOrdering::Equal;
}

CatalogOrdering float_order(double a, double b) {
  // Without this test a NaN would come out of order_of as Equal to every number, since both of its
  // comparisons are false.
  if (std::isnan(a) || std::isnan(b)) return CatalogOrdering::Incomparable;
  return order_of(a, b);
}

// A boolean against a text: compared as booleans when the text is a boolean word; otherwise
// the boolean sorts first, whichever side it stands on.
CatalogOrdering bool_against_text(bool flag, const std::string& text, bool flag_is_row) {
  const std::optional<bool> word = parse_bool_text(text);
  // flag_is_row tells which operand was on the left, so that Less and Greater keep their meaning
  // when the text is the row's value.
  if (word) return flag_is_row ? order_of(flag, *word) : order_of(*word, flag);
  return flag_is_row ? CatalogOrdering::Less : CatalogOrdering::Greater;
}

// The text is compared as a number: Int 5 against the text 12 is Less, although 12 comes first
// byte-wise.
CatalogOrdering int_against_text(int64_t number, const std::string& text, bool number_is_row) {
  const std::optional<int64_t> read = parse_sign(text);
  if (!read) return CatalogOrdering::Incomparable;
  return number_is_row ? order_of(number, *read) : order_of(*read, number);
}

}  // namespace

CatalogOrdering compare_catalog_values(const RowValue& a, const RowValue& b) {
  if (a.is_null()) return CatalogOrdering::Incomparable;
  switch (b.kind()) {
    case Kind::Missing:
    case Kind::Null:
    case Kind::Json:
      return CatalogOrdering::Incomparable;
    case Kind::Bool:
      if (a.kind() == Kind::Bool) return order_of(a.as_bool(), b.as_bool());
      if (a.kind() == Kind::Text) return bool_against_text(b.as_bool(), a.as_text(), false);
      return CatalogOrdering::Incomparable;
    case Kind::Int:
      if (a.kind() == Kind::Int) return order_of(a.as_int(), b.as_int());
      // Above 2^53 the conversion to double rounds, so Int 9007199254740993 compares Equal to
      // Float 9007199254740992.
      if (a.kind() == Kind::Float)
        return float_order(a.as_float(), static_cast<double>(b.as_int()));
      if (a.kind() == Kind::Text) return int_against_text(b.as_int(), a.as_text(), false);
      return CatalogOrdering::Incomparable;
    case Kind::Float:
      if (a.kind() == Kind::Int) return float_order(static_cast<double>(a.as_int()), b.as_float());
      if (a.kind() == Kind::Float) return float_order(a.as_float(), b.as_float());
      return CatalogOrdering::Incomparable;
    case Kind::Text:
      if (a.kind() == Kind::Bool) return bool_against_text(a.as_bool(), b.as_text(), true);
      if (a.kind() == Kind::Int) return int_against_text(a.as_int(), b.as_text(), true);
      if (a.kind() == Kind::Text) return order_of(a.as_text(), b.as_text());
      return CatalogOrdering::Incomparable;
    case Kind::Id:
      if (a.kind() != Kind::Id) return CatalogOrdering::Incomparable;
      if (a.as_id().collection.value != b.as_id().collection.value)
        return order_of(a.as_id().collection.value, b.as_id().collection.value);
      return order_of(a.as_id().sequence, b.as_id().sequence);
  }
  kernel::panic("a RowValue is one of its eight kinds");
}

bool catalog_value_before(const RowValue& a, const RowValue& b) {
  switch (compare_catalog_values(a, b)) {
    case CatalogOrdering::Less:
      return true;
    case CatalogOrdering::Greater:
      return false;
    case CatalogOrdering::Equal:
    case CatalogOrdering::Incomparable:
      break;
  }
  // Reached when the values don't decide. Null against Int 5 is Incomparable, and 5 sorts first
  // because its digit is a lower byte than the N of NULL. Int 1 and Float 1.0 both render as 1, so
  // neither is before the other.
  return render_catalog_value(a) < render_catalog_value(b);
}

bool catalog_row_before(const std::vector<RowValue>& a, const std::vector<RowValue>& b,
                        size_t column) {
  if (column >= a.size() || column >= b.size())
    kernel::panic("catalog_row_before: the order column is a position of both rows");
  return catalog_value_before(a[column], b[column]);
}

}  // namespace zorvial::lang
