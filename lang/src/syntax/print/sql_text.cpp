/*
 * Turns parsed values, clock operands and row expressions into text by walking them recursively. A
 * row expression's operands go back through render_row_expr, its literals go to render_value, and
 * render_clock_value hands a plain value to the same function, so a literal looks alike wherever
 * it occurs. The functions keep no state between calls. The text describes an expression and is
 * not sure to parse again: a subquery becomes a placeholder, and quotes inside strings stay
 * single.
 */
#include "lang/src/syntax/print/sql_text.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/kernel/src/base/str.h"
#include "lang/src/syntax/lexer/token.h"

namespace zorvial::lang {

namespace {

// Tries the exact integer first, because a double cannot hold every whole number above 2^53. Only
// a number that is not whole reaches number_text.
std::string render_number(const ValueExpr::Num& num) {
  if (num.integer && num.exact) {
    // The result of as_i64 is dereferenced unchecked, so a negative exact value must fit in i64. A
    // non-negative one is printed from its magnitude and skips that conversion.
    if (num.exact->negative) return kernel::str_cat(*num.exact->as_i64());
    return kernel::str_cat(num.exact->magnitude);
  }
  if (num.integer) {
    // NaN has to be caught first: it fails both range tests below, and casting it to an integer is
    // undefined.
    if (std::isnan(num.value)) return "0";
    // 2^63 is exact as a double while the largest i64 is not, so the upper test is `>=` against
    // 2^63. The lower test is a strict `<` because -2^63 is itself a valid i64. For example, 1e19
    // gives 9223372036854775807, and -1e19 gives -9223372036854775808.
    constexpr double kTwo63 = 9223372036854775808.0;
    if (num.value >= kTwo63) return kernel::str_cat(std::numeric_limits<int64_t>::max());
    if (num.value < -kTwo63) return kernel::str_cat(std::numeric_limits<int64_t>::min());
    return kernel::str_cat(static_cast<int64_t>(num.value));
  }
  return number_text(num.value);
}

std::string call(const char* name, const std::string& argument) {
  return kernel::str_cat(name, "(", argument, ")");
}

// The brackets are added at every level, so nesting survives without any precedence rules: a minus
// the difference of b and c prints as (a - (b - c)).
std::string binary(const RowExpr& left, const char* op, const RowExpr& right) {
  return kernel::str_cat("(", render_row_expr(left), " ", op, " ", render_row_expr(right), ")");
}

}  // namespace

std::string render_value(const ValueExpr& value) {
  switch (value.tag()) {
    case 0:
      return "NULL";
    case 1:
      return value.get_if<ValueExpr::Bool>()->value ? "TRUE" : "FALSE";
    case 2:
      return render_number(*value.get_if<ValueExpr::Num>());
    case 3:
      return kernel::str_cat("'", value.get_if<ValueExpr::Str>()->text, "'");
    case 4:
      return kernel::str_cat("$", value.get_if<ValueExpr::Param>()->index);
    case 5:
      return "(SELECT ...)";
    case 6:
      return "<geometry>";
    // Any tag above 6 is taken to be a Call, so a new kind of value needs its own case before this
    // one. Arguments are rendered recursively, which lets calls nest.
    default: {
      const CallExpr& call_expr = **value.get_if<ValueExpr::Call>();
      std::string out = call_expr.name + "(";
      for (size_t arg_index = 0; arg_index < call_expr.args.size(); ++arg_index) {
        if (arg_index > 0) out += ", ";
        out += render_value(call_expr.args[arg_index]);
      }
      return out + ")";
    }
  }
}

// An offset of 5 on now() gives "now() + interval 5us", and -5 gives "now() - interval 5us". The
// sign is carried by the operator, never by the number.
std::string render_clock_value(const TimeOperand& operand) {
  if (const auto* lit = std::get_if<TimeOperand::Lit>(&operand.value))
    return render_value(lit->value);
  const auto& clock = std::get<TimeOperand::Clock>(operand.value);
  const char* base = clock.date_only ? "current_date" : "now()";
  if (clock.offset == 0) return base;
  if (clock.offset > 0) return kernel::str_cat(base, " + interval ", clock.offset, "us");
  // The magnitude of the most negative offset does not fit i64; print it unsigned.
  const uint64_t magnitude = 0 - static_cast<uint64_t>(clock.offset);
  // Unsigned subtraction wraps, so -5 becomes 5 and the lowest i64 becomes 9223372036854775808,
  // with no signed overflow on the way.
  return kernel::str_cat(base, " - interval ", magnitude, "us");
}

// The branch is chosen at compile time from the type the variant holds.
std::string render_row_expr(const RowExpr& expr) {
  return std::visit(
      [](const auto& node) -> std::string {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, RowExpr::Column>) {
          return node.name;
        } else if constexpr (std::is_same_v<T, RowExpr::Lit>) {
          return render_value(node.value);
        } else if constexpr (std::is_same_v<T, RowExpr::Now>) {
          return "now()";
        } else if constexpr (std::is_same_v<T, RowExpr::CurrentDate>) {
          return "current_date";
        } else if constexpr (std::is_same_v<T, RowExpr::Interval>) {
          return kernel::str_cat("interval ", node.micros, "us");
        } else if constexpr (std::is_same_v<T, RowExpr::Extract>) {
          return extract_call_text(node.unit, render_row_expr(*node.arg));
        } else if constexpr (std::is_same_v<T, RowExpr::Trunc>) {
          return date_trunc_call_text(node.unit, render_row_expr(*node.arg));
        } else if constexpr (std::is_same_v<T, RowExpr::Age>) {
          // The second operand is optional and held through a pointer, hence the two dereferences
          // below. Without it the one-argument form age(x) is printed.
          if (!node.right) return call("age", render_row_expr(*node.left));
          return kernel::str_cat("age(", render_row_expr(*node.left), ", ",
                                 render_row_expr(**node.right), ")");
        } else if constexpr (std::is_same_v<T, RowExpr::ToChar>) {
          return kernel::str_cat("to_char(", render_row_expr(*node.arg), ", '", node.format, "')");
        } else if constexpr (std::is_same_v<T, RowExpr::ToTimestamp>) {
          return call("to_timestamp", render_row_expr(*node.arg));
        } else if constexpr (std::is_same_v<T, RowExpr::ToDate>) {
          return call("to_date", render_row_expr(*node.arg));
        } else if constexpr (std::is_same_v<T, RowExpr::CastDate>) {
          // A postfix cast needs no brackets of its own around a sum, because binary has already
          // added them: (a + b)::date.
          return render_row_expr(*node.arg) + "::date";
        } else if constexpr (std::is_same_v<T, RowExpr::CastText>) {
          return render_row_expr(*node.arg) + "::text";
        } else if constexpr (std::is_same_v<T, RowExpr::Str>) {
          std::string args;
          for (size_t arg_index = 0; arg_index < node.args.size(); ++arg_index) {
            if (arg_index > 0) args += ", ";
            args += render_row_expr(node.args[arg_index]);
          }
          return call(text_function(node.func).sql_name, args);
        } else if constexpr (std::is_same_v<T, RowExpr::Add>) {
          return binary(node.left(), "+", node.right());
        } else if constexpr (std::is_same_v<T, RowExpr::Sub>) {
          return binary(node.left(), "-", node.right());
        } else if constexpr (std::is_same_v<T, RowExpr::Concat>) {
          return binary(node.left(), "||", node.right());
        } else if constexpr (std::is_same_v<T, RowExpr::Geo>) {
          return call(geometry_accessor_word(node.func.kind), render_row_expr(*node.arg));
        } else {
          // A new alternative of RowExpr without its own branch stops the build here instead of
          // being printed as a cast.
          static_assert(std::is_same_v<T, RowExpr::Cast>);
          return kernel::str_cat(render_row_expr(*node.arg), "::", node.type);
        }
      },
      expr.value);
}

// The kind is used directly as an index with no range check, so the words must stay in the order
// of GeoFunc::Kind and grow with it. The returned pointer refers to static text and needs no
// freeing.
const char* geometry_accessor_word(GeoFunc::Kind kind) {
  static constexpr const char* kWords[] = {"st_asbinary",  "st_asewkb", "st_astext", "st_asewkt",
                                           "st_asgeojson", "st_x",      "st_y",      "st_srid"};
  return kWords[static_cast<size_t>(kind)];
}

}  // namespace zorvial::lang
