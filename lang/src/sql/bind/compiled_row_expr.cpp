/*
 * Gives a compiled row expression its debug text, its equality and its copy and move operations,
 * and maps a declared type word to its date/time type. The debug text is built by recursion: each
 * node writes its name, then hands the same formatter to its children, so a whole tree comes out
 * as one nested line. Two small helpers cover the shapes that several kinds share, two operands or
 * a unit with one operand. Nothing here changes a tree.
 */
#include "lang/src/sql/bind/compiled_row_expr.h"

#include <cstddef>

namespace zorvial::lang {

namespace {

// Indexed by the numeric value of a DatePart, so the order must match that enum: index 6 gives
// "Dow". A unit added there without a name here would read past the end.
const char* const kCompiledDatePartNames[] = {"Year",   "Month",  "Day", "Hour",
                                              "Minute", "Second", "Dow", "Epoch"};
// Indexed by TemporalType, in its declared order: Date is 0, Timestamp 1, Timestamptz 2.
const char* const kTemporalTypeNames[] = {"Date", "Timestamp", "Timestamptz"};

// Name(first, second).
void debug_two(DebugFmt& f, const char* name, const CompiledRowExpr& first,
               const CompiledRowExpr& second) {
  f.tuple(name, [&](DebugFmt& in) {
    first.debug(in);
    in.text(", ");
    second.debug(in);
  });
}

// Name(Unit, arg).
void debug_unit(DebugFmt& f, const char* name, DatePart unit, const CompiledRowExpr& arg) {
  f.tuple(name, [&](DebugFmt& in) {
    in.text(kCompiledDatePartNames[static_cast<size_t>(unit)]);
    in.text(", ");
    arg.debug(in);
  });
}

}  // namespace

// The match is exact and case-sensitive, so "date" or "TIMESTAMP(3)" gives none, just as "INTEGER"
// does.
std::optional<TemporalType> temporal_type_named(std::string_view declared) {
  if (declared == "DATE") return TemporalType::Date;
  if (declared == "TIMESTAMP") return TemporalType::Timestamp;
  if (declared == "TIMESTAMPTZ") return TemporalType::Timestamptz;
  return std::nullopt;
}

// Defaulted here, where CompiledRowExpr is complete, because its alternatives hold boxes and
// vectors of the type itself.
CompiledRowExpr::CompiledRowExpr(const CompiledRowExpr&) = default;
CompiledRowExpr::CompiledRowExpr(CompiledRowExpr&&) noexcept = default;
CompiledRowExpr& CompiledRowExpr::operator=(const CompiledRowExpr&) = default;
CompiledRowExpr& CompiledRowExpr::operator=(CompiledRowExpr&&) noexcept = default;
CompiledRowExpr::~CompiledRowExpr() = default;

// Variants of different kinds are unequal; for the same kind the alternative's own operator==
// compares every field, children included.
bool CompiledRowExpr::operator==(const CompiledRowExpr& other) const {
  return value == other.value;
}

void CompiledRowExpr::debug(DebugFmt& f) const {
  std::visit(
      [&](const auto& node) {
        using T = std::decay_t<decltype(node)>;
        // The branch is chosen at compile time for each alternative, so a body may use fields that
        // only its own kind has.
        if constexpr (std::is_same_v<T, Column>) {
          f.tuple("Column", [&](DebugFmt& in) {
            in.number(uint64_t{node.position});
            // An undeclared temporal type is left out entirely: Column(0) against Column(1, Date).
            if (node.temporal) {
              in.text(", ");
              in.text(kTemporalTypeNames[static_cast<size_t>(*node.temporal)]);
            }
          });
        } else if constexpr (std::is_same_v<T, Lit>) {
          f.tuple("Lit", [&](DebugFmt& in) { in.text(node.value.describe()); });
        } else if constexpr (std::is_same_v<T, Micros>) {
          f.tuple("Micros", [&](DebugFmt& in) { in.number(node.micros); });
        } else if constexpr (std::is_same_v<T, Extract>) {
          debug_unit(f, "Extract", node.unit, *node.arg);
        } else if constexpr (std::is_same_v<T, Trunc>) {
          debug_unit(f, "Trunc", node.unit, *node.arg);
        } else if constexpr (std::is_same_v<T, Age>) {
          debug_two(f, "Age", *node.left, *node.right);
        } else if constexpr (std::is_same_v<T, ToChar>) {
          f.tuple("ToChar", [&](DebugFmt& in) {
            node.arg->debug(in);
            in.text(", ");
            in.quoted(node.format);
          });
        } else if constexpr (std::is_same_v<T, ToTimestamp>) {
          f.tuple("ToTimestamp", [&](DebugFmt& in) { node.arg->debug(in); });
        } else if constexpr (std::is_same_v<T, ToDate>) {
          f.tuple("ToDate", [&](DebugFmt& in) { node.arg->debug(in); });
        } else if constexpr (std::is_same_v<T, CastDate>) {
          f.tuple("CastDate", [&](DebugFmt& in) { node.arg->debug(in); });
        } else if constexpr (std::is_same_v<T, CastText>) {
          f.tuple("CastText", [&](DebugFmt& in) { node.arg->debug(in); });
        } else if constexpr (std::is_same_v<T, IsoText>) {
          f.tuple("IsoText", [&](DebugFmt& in) {
            in.text(node.date_only ? "Date, " : "Timestamp, ");
            node.arg->debug(in);
          });
        } else if constexpr (std::is_same_v<T, Str>) {
          f.tuple("Str", [&](DebugFmt& in) {
            in.text(text_function(node.func).debug_name);
            in.text(", ");
            // The arguments are a list of any length, so they go through debug_list rather than
            // the two-operand helper.
            debug_list(in, node.args,
                       [](DebugFmt& item, const CompiledRowExpr& arg) { arg.debug(item); });
          });
        } else if constexpr (std::is_same_v<T, Add>) {
          debug_two(f, "Add", *node.left, *node.right);
        } else if constexpr (std::is_same_v<T, Sub>) {
          debug_two(f, "Sub", *node.left, *node.right);
        } else if constexpr (std::is_same_v<T, Concat>) {
          debug_two(f, "Concat", *node.left, *node.right);
        } else if constexpr (std::is_same_v<T, Geo>) {
          f.tuple("Geo", [&](DebugFmt& in) {
            node.func.debug(in);
            in.text(", ");
            node.arg->debug(in);
          });
        } else if constexpr (std::is_same_v<T, Days>) {
          f.tuple("Days", [&](DebugFmt& in) { node.arg->debug(in); });
        } else {
          // A kind added to the variant without a branch above lands here and fails to compile,
          // instead of being printed as Whole.
          static_assert(std::is_same_v<T, Whole>);
          // The subject is not printed, so two Whole nodes that differ only in it give the same
          // text yet compare unequal.
          f.tuple("Whole", [&](DebugFmt& in) { node.arg->debug(in); });
        }
      },
      value);
}

}  // namespace zorvial::lang
