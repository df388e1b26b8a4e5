/*
 * Turns date part words into `DatePart` values and back into SQL text, and gives `RowExpr` trees
 * their debug print, operator height, equality and copy operations. `date_part_named` reads a
 * spelling, and the two name tables map the value back for debug output and for the `EXTRACT` and
 * `date_trunc` texts. `debug` walks a tree by calling itself on the children, while
 * `computed_height` looks one level down and relies on the heights the children already store.
 * Nothing here keeps mutable state between calls.
 */
#include "lang/src/syntax/sql/row_expr.h"

#include <algorithm>

#include "core/kernel/src/base/str.h"

namespace zorvial::lang {

namespace {

// Indexed directly by the numeric value of `DatePart`, so the entries must stay in the enum's
// order, and a new part needs an entry here and in the lower-case table.
const char* const kRowDatePartNames[] = {"Year",   "Month",  "Day", "Hour",
                                         "Minute", "Second", "Dow", "Epoch"};
// Each word here is also a spelling that `date_part_named` accepts, so a part written into SQL
// text reads back as the same part.
const char* const kRowDatePartLowerNames[] = {"year",   "month",  "day", "hour",
                                              "minute", "second", "dow", "epoch"};

// The tuple body is one callback, so the separator between the operands is written by hand.
void row_debug_pair(DebugFmt& f, const char* name, const RowExpr& left, const RowExpr& right) {
  f.tuple(name, [&](DebugFmt& in) {
    left.debug(in);
    in.text(", ");
    right.debug(in);
  });
}

void row_debug_unit_arg(DebugFmt& f, const char* name, DatePart unit, const RowExpr& arg) {
  f.begin_struct(name);
  f.field("unit", [&](DebugFmt& in) { debug_date_part(in, unit); });
  f.field("arg", [&](DebugFmt& in) { arg.debug(in); });
  f.end_struct();
}

}  // namespace

void debug_date_part(DebugFmt& f, DatePart part) {
  f.text(kRowDatePartNames[static_cast<size_t>(part)]);
}

const char* date_part_lower_name(DatePart part) {
  return kRowDatePartLowerNames[static_cast<size_t>(part)];
}

// Matches the whole word without regard to ASCII case: "HOURS" is folded to "hours" and yields
// `Hour`. Nothing is trimmed, so " day" with its leading space yields nullopt, as does an empty
// text.
std::optional<DatePart> date_part_named(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    // Folding only A to Z keeps the result independent of the locale and leaves the bytes of
    // multi-byte characters alone.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  struct Spelling {
    const char* text;
    DatePart part;
  };
  // Entries must be lower case, because the input is folded before the comparison. A bare "m" is
  // not listed, so it names neither month nor minute.
  static constexpr Spelling kSpellings[] = {
      {"y", DatePart::Year},     {"year", DatePart::Year},     {"years", DatePart::Year},
      {"mon", DatePart::Month},  {"month", DatePart::Month},   {"months", DatePart::Month},
      {"d", DatePart::Day},      {"day", DatePart::Day},       {"days", DatePart::Day},
      {"h", DatePart::Hour},     {"hour", DatePart::Hour},     {"hours", DatePart::Hour},
      {"min", DatePart::Minute}, {"minute", DatePart::Minute}, {"minutes", DatePart::Minute},
      {"sec", DatePart::Second}, {"second", DatePart::Second}, {"seconds", DatePart::Second},
      {"dow", DatePart::Dow},    {"dayofweek", DatePart::Dow}, {"epoch", DatePart::Epoch},
  };
  for (const Spelling& s : kSpellings) {
    if (lower == s.text) return s.part;
  }
  return std::nullopt;
}

// `of` is inserted verbatim, so it must already be SQL text: `Hour` and "ts" give "EXTRACT(hour
// FROM ts)".
std::string extract_call_text(DatePart unit, std::string_view of) {
  return kernel::str_cat("EXTRACT(", date_part_lower_name(unit), " FROM ", of, ")");
}

// Here the unit is a quoted string argument, not a keyword: `Month` and "ts" give
// "date_trunc('month', ts)".
std::string date_trunc_call_text(DatePart unit, std::string_view of) {
  return kernel::str_cat("date_trunc('", date_part_lower_name(unit), "', ", of, ")");
}

// Takes the unit as text, so it can also report a word that is no `DatePart` at all. "dow" and
// "epoch" do parse as date parts but are not among the units the message lists.
QlError date_trunc_unit_refused(std::string_view unit) {
  return QlError::unsupported(
      kernel::str_cat("date_trunc('", unit,
                      "', t): QL_CONTRACT §4.2 names year, month, day, hour, minute and second"));
}

// `order` is read only for the two binary kinds and `digits` only for `AsGeoJson`; the remaining
// kinds print just their name.
void GeoFunc::debug(DebugFmt& f) const {
  switch (kind) {
    case Kind::AsBinary:
    case Kind::AsEwkb:
      f.tuple(kind == Kind::AsBinary ? "AsBinary" : "AsEwkb",
              [&](DebugFmt& in) { in.text(order == ByteOrder::Little ? "Little" : "Big"); });
      return;
    case Kind::AsGeoJson:
      f.tuple("AsGeoJson", [&](DebugFmt& in) { in.number(uint64_t{digits}); });
      return;
    case Kind::AsText:
      f.text("AsText");
      return;
    case Kind::AsEwkt:
      f.text("AsEwkt");
      return;
    case Kind::X:
      f.text("X");
      return;
    case Kind::Y:
      f.text("Y");
      return;
    case Kind::Srid:
      f.text("Srid");
      return;
  }
}

// `noexcept` on the moves matters for containers: a growing `std::vector` then moves its elements
// instead of copying whole subtrees.
RowExpr::RowExpr(const RowExpr&) = default;
RowExpr::RowExpr(RowExpr&&) noexcept = default;
RowExpr& RowExpr::operator=(const RowExpr&) = default;
RowExpr& RowExpr::operator=(RowExpr&&) noexcept = default;
RowExpr::~RowExpr() = default;

// Both operands arrive by value and are moved into the single member `both`, so a caller that
// passes temporaries copies no subtree.
RowExpr::Operands::Operands(RowExpr left, RowExpr right)
    : both(std::in_place, std::move(left), std::move(right)) {}

// The stored height takes no part in the comparison, since it is derived from `value`.
bool RowExpr::operator==(const RowExpr& other) const { return value == other.value; }

// Reads the stored heights of the direct children and does not recurse, so a child's height must
// be right before its parent's is computed. For a + b - c the columns have 0, the `Add` 1 and the
// `Sub` 2.
uint32_t RowExpr::computed_height() const {
  return std::visit(
      [](const auto& alt) -> uint32_t {
        using T = std::decay_t<decltype(alt)>;
        if constexpr (std::is_same_v<T, Add> || std::is_same_v<T, Sub> ||
                      std::is_same_v<T, Concat>) {
          return 1 + std::max(alt.left().height, alt.right().height);
        } else if constexpr (std::is_same_v<T, CastDate> || std::is_same_v<T, CastText> ||
                             std::is_same_v<T, Cast>) {
          // Casts count as operators. They also have an `arg`, so this branch must come before the
          // generic one below, which would drop the added one.
          return 1 + alt.arg->height;
        } else if constexpr (std::is_same_v<T, Age>) {
          // A call adds no level of its own; an absent second argument counts as 0.
          return std::max(alt.left->height, alt.right ? (*alt.right)->height : 0u);
        } else if constexpr (std::is_same_v<T, Str>) {
          // Starting from 0 also covers a call without arguments.
          uint32_t deepest = 0;
          for (const RowExpr& arg : alt.args) deepest = std::max(deepest, arg.height);
          return deepest;
        } else if constexpr (requires { alt.arg; }) {
          // Takes the remaining calls with one `arg`, such as `Extract`, `ToChar` and `Geo`, and
          // passes the height through: EXTRACT over a + b stays at 1. A new operator with an `arg`
          // must be listed above, or it lands here uncounted.
          return alt.arg->height;
        } else {
          return 0;
        }
      },
      value);
}

void RowExpr::debug(DebugFmt& f) const {
  std::visit(
      [&](const auto& alt) {
        using T = std::decay_t<decltype(alt)>;
        if constexpr (std::is_same_v<T, Column>) {
          f.tuple("Column", [&](DebugFmt& in) { in.quoted(alt.name); });
        } else if constexpr (std::is_same_v<T, Lit>) {
          f.tuple("Lit", [&](DebugFmt& in) { alt.value.debug(in); });
        } else if constexpr (std::is_same_v<T, Now>) {
          f.text("Now");
        } else if constexpr (std::is_same_v<T, CurrentDate>) {
          f.text("CurrentDate");
        } else if constexpr (std::is_same_v<T, Interval>) {
          f.tuple("Interval", [&](DebugFmt& in) { in.number(alt.micros); });
        } else if constexpr (std::is_same_v<T, Extract>) {
          row_debug_unit_arg(f, "Extract", alt.unit, *alt.arg);
        } else if constexpr (std::is_same_v<T, Trunc>) {
          row_debug_unit_arg(f, "Trunc", alt.unit, *alt.arg);
        } else if constexpr (std::is_same_v<T, Age>) {
          f.begin_struct("Age");
          f.field("left", [&](DebugFmt& in) { alt.left->debug(in); });
          // Printed as an optional, so the one-argument form stays distinct from the two-argument
          // one.
          f.field("right", [&](DebugFmt& in) {
            debug_optional(in, alt.right,
                           [](DebugFmt& some, const Box<RowExpr>& r) { r->debug(some); });
          });
          f.end_struct();
        } else if constexpr (std::is_same_v<T, ToChar>) {
          f.begin_struct("ToChar");
          f.field("arg", [&](DebugFmt& in) { alt.arg->debug(in); });
          f.field("format", [&](DebugFmt& in) { in.quoted(alt.format); });
          f.end_struct();
        } else if constexpr (std::is_same_v<T, ToTimestamp>) {
          f.tuple("ToTimestamp", [&](DebugFmt& in) { alt.arg->debug(in); });
        } else if constexpr (std::is_same_v<T, ToDate>) {
          f.tuple("ToDate", [&](DebugFmt& in) { alt.arg->debug(in); });
        } else if constexpr (std::is_same_v<T, CastDate>) {
          f.tuple("CastDate", [&](DebugFmt& in) { alt.arg->debug(in); });
        } else if constexpr (std::is_same_v<T, CastText>) {
          f.tuple("CastText", [&](DebugFmt& in) { alt.arg->debug(in); });
        } else if constexpr (std::is_same_v<T, Str>) {
          f.begin_struct("Str");
          f.field("func", [&](DebugFmt& in) { in.text(text_function(alt.func).debug_name); });
          f.field("args", [&](DebugFmt& in) {
            debug_list(in, alt.args, [](DebugFmt& item, const RowExpr& a) { a.debug(item); });
          });
          f.end_struct();
        } else if constexpr (std::is_same_v<T, Add>) {
          row_debug_pair(f, "Add", alt.left(), alt.right());
        } else if constexpr (std::is_same_v<T, Sub>) {
          row_debug_pair(f, "Sub", alt.left(), alt.right());
        } else if constexpr (std::is_same_v<T, Concat>) {
          row_debug_pair(f, "Concat", alt.left(), alt.right());
        } else if constexpr (std::is_same_v<T, Geo>) {
          f.begin_struct("Geo");
          f.field("func", [&](DebugFmt& in) { alt.func.debug(in); });
          f.field("arg", [&](DebugFmt& in) { alt.arg->debug(in); });
          f.end_struct();
        } else {
          // The last branch is meant for `Cast`; a new alternative without its own branch ends up
          // here and compiles only if it has a fitting `type` and `arg`.
          f.begin_struct("Cast");
          f.field("type", [&](DebugFmt& in) { in.quoted(alt.type); });
          f.field("arg", [&](DebugFmt& in) { alt.arg->debug(in); });
          f.end_struct();
        }
      },
      value);
}

}  // namespace zorvial::lang
