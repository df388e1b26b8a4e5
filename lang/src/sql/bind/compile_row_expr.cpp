/*
 * Compiles a parsed row expression into a CompiledRowExpr tree, refusing what it can before any
 * row is read. RowCompiler walks the expression recursively, and each step returns a node together
 * with a RowType; the types settle casts and arithmetic and are dropped at the end. Column names
 * become positions in the caller's `columns_read`, which grows as new names are met. Literals,
 * parameters and the clock are folded into the tree, and the clock and values that read a
 * parameter leave a rebind reason in the CompileContext.
 */
#include "lang/src/sql/bind/compile_row_expr.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/kernel/src/base/str.h"
#include "lang/src/base/row_arg.h"
#include "lang/src/functions/date_units.h"
#include "lang/src/sql/bind/catalog_reads.h"
#include "lang/src/sql/bind/date_time_eval.h"
#include "lang/src/sql/bind/identity_cast.h"
#include "lang/src/sql/bind/resolve_value.h"
#include "lang/src/sql/bind/to_char.h"
#include "lang/src/syntax/print/ddl_text.h"
#include "lang/src/syntax/print/names.h"
#include "lang/src/syntax/print/sql_text.h"

namespace zorvial::lang {

namespace {

using Node = CompiledRowExpr;

// The text is fixed, so several clock readings in one statement leave a single reason in the list.
constexpr std::string_view kClockReason =
    "now()/current_date is folded at prepare, and a rebind takes a NEW clock";
constexpr std::string_view kLiteralWords = "a value read into the plan";

// What a compiled expression yields, as far as a cast needs to know it: a value of a declared
// kind (with the declared date/time type of a timestamp or date), the null literal, an
// interval, or something no cast word names.
struct RowType {
  // The shape decides how a cast ends: Null passes under any cast word, Unknown and Interval are
  // refused under every one, and Typed is compared with the target.
  enum class Shape : uint8_t { Unknown, Null, Interval, Typed };
  Shape shape = Shape::Unknown;
  // Meaningful for Typed alone; the other shapes carry Int as filler, so check the shape before
  // reading it.
  engine::Kind kind{engine::Kind::Int};
  std::optional<std::string> declared;  // "DATE", "TIMESTAMP" or "TIMESTAMPTZ"

  static RowType unknown() { return {}; }
  static RowType interval() { return {Shape::Interval, engine::Kind{engine::Kind::Int}, {}}; }
  static RowType of(engine::Kind::Code code) { return {Shape::Typed, engine::Kind{code}, {}}; }
  // Dates and timestamps are Int values that differ from plain integers by `declared` alone.
  static RowType temporal(std::string declared) {
    return {Shape::Typed, engine::Kind{engine::Kind::Int}, std::move(declared)};
  }
  bool is_temporal() const { return shape == Shape::Typed && declared.has_value(); }
  // The test for `declared` keeps a timestamp from passing as a plain integer, which the
  // arithmetic checks rely on.
  bool is_plain(engine::Kind::Code code) const {
    return shape == Shape::Typed && kind.code == code && !declared;
  }
};

struct Compiled {
  Node node;
  RowType type;
};

// A compiled column read as text is its stored microseconds formatted, not the number.
Node text_of(Node node) {
  // The rewrite applies to a bare date/time column; any other node comes back unchanged.
  if (const auto* column = node.get_if<Node::Column>(); column && column->temporal)
    return iso_text_of_column(column->position, *column->temporal);
  return node;
}

// The type follows the resolved value alone: a date written as a string is Text here, and
// arithmetic refuses it like any other text.
RowType literal_type(const RowValue& value) {
  switch (value.kind()) {
    case RowValue::Kind::Bool:
      return RowType::of(engine::Kind::Bool);
    case RowValue::Kind::Int:
      return RowType::of(engine::Kind::Int);
    case RowValue::Kind::Float:
      return RowType::of(engine::Kind::Real);
    case RowValue::Kind::Text:
      return RowType::of(engine::Kind::Text);
    case RowValue::Kind::Json:
      return RowType::of(engine::Kind::Json);
    default:
      return {RowType::Shape::Null, engine::Kind{engine::Kind::Int}, {}};
  }
}

// date ± interval and timestamp ± interval are timestamps, timestamp - timestamp and interval
// ± interval intervals, int ± int an int; nothing else has a type a cast could name.
RowType arithmetic_type(const RowType& left, const RowType& right, bool subtract) {
  const bool left_interval = left.shape == RowType::Shape::Interval;
  const bool right_interval = right.shape == RowType::Shape::Interval;
  // A DATE also becomes TIMESTAMPTZ here, since an interval may carry it away from midnight.
  if (left.is_temporal() && right_interval) return RowType::temporal("TIMESTAMPTZ");
  if (!subtract && left_interval && right.is_temporal()) return RowType::temporal("TIMESTAMPTZ");
  if (left_interval && right_interval) return RowType::interval();
  // This covers two DATE operands as well, whose difference is an interval and not a count of
  // days.
  if (subtract && left.is_temporal() && right.is_temporal()) return RowType::interval();
  if (left.is_plain(engine::Kind::Int) && right.is_plain(engine::Kind::Int))
    return RowType::of(engine::Kind::Int);
  // A DATE beside a plain integer ends here too; arithmetic() then replaces the type with DATE.
  return RowType::unknown();
}

RowType text_function_type(StrFunc func) {
  switch (func) {
    case StrFunc::Length:
    case StrFunc::Position:
      return RowType::of(engine::Kind::Int);
    case StrFunc::StartsWith:
      return RowType::of(engine::Kind::Bool);
    default:
      return RowType::of(engine::Kind::Text);
  }
}

RowType geometry_function_type(GeoFunc::Kind kind) {
  switch (kind) {
    case GeoFunc::Kind::AsText:
    case GeoFunc::Kind::AsEwkt:
    case GeoFunc::Kind::AsGeoJson:
      return RowType::of(engine::Kind::Text);
    case GeoFunc::Kind::X:
    case GeoFunc::Kind::Y:
      return RowType::of(engine::Kind::Real);
    case GeoFunc::Kind::Srid:
      return RowType::of(engine::Kind::Int);
    default:
      return RowType::unknown();  // bytes
  }
}

// The reason a folded value records when it reads a parameter, a scalar subquery, a call or a
// geometry built from one of those; literals record nothing.
void note_folded_literal(CompileContext& context, const ValueExpr& value) {
  if (!reads_parameter(value)) return;
  const auto* param = value.get_if<ValueExpr::Param>();
  // For `$3` the recorded text is "$3 is folded at prepare by a value read into the plan"; every
  // other value that reads a parameter shares the second wording.
  const std::string source =
      param != nullptr ? kernel::str_cat("$", param->index) : "a scalar subquery's key";
  context.add_rebind_reason(kernel::str_cat(source, " is folded at prepare by ", kLiteralWords));
}

// Holds references to the context and to the caller's column list, so it must not outlive the call
// that builds it.
class RowCompiler {
 public:
  RowCompiler(CompileContext& context, engine::CollectionId collection,
              std::vector<std::string>& columns_read)
      : context_(context), collection_(collection), columns_read_(columns_read) {}

  QlResult<Compiled> compile(const RowExpr& expr) {
    // Overload resolution picks the step for each alternative of the expression, so a new kind of
    // RowExpr needs its own compile_node.
    return std::visit([&](const auto& node) { return compile_node(node); }, expr.value);
  }

 private:
  // For parents whose own type does not depend on the operand's: the operand's RowType is dropped
  // here.
  QlResult<Node> child(const RowExpr& expr) {
    Compiled compiled = ZV_TRY(compile(expr));
    return std::move(compiled.node);
  }

  QlResult<Compiled> column(const std::string& name, engine::Kind kind) {
    auto found = std::find(columns_read_.begin(), columns_read_.end(), name);
    // Computed before the push, which gives the right position in both cases: with [a, b] read so
    // far, `b` gets 1, and a new `c` gets 2, the place the push then fills. The push may also
    // invalidate `found`, so it is not used afterwards.
    const auto position = static_cast<uint32_t>(found - columns_read_.begin());
    if (found == columns_read_.end()) columns_read_.push_back(name);
    std::optional<std::string> declared = ZV_TRY(temporal_column_type(context_, collection_, name));
    // The date/time type goes into the node, where text conversion and `::date` look for it, and
    // into the RowType, where casts and arithmetic do.
    Node::Column node{position, declared ? temporal_type_named(*declared) : std::nullopt};
    RowType type = declared ? RowType::temporal(*declared) : RowType::of(kind.code);
    if (!declared) type.kind = kind;  // a vector keeps its dimension
    return Compiled{Node(node), std::move(type)};
  }

  Compiled clock(bool date_only) {
    // This also marks the plan as folded at prepare, unlike record_rebind_reason.
    context_.add_rebind_reason(std::string(kClockReason));
    // Every clock reading takes this one value, so two calls of now() in a statement agree.
    const int64_t now = context_.now_micros;
    if (!date_only) return Compiled{Node(Node::Micros{now}), RowType::temporal("TIMESTAMPTZ")};
    // Midnight UTC of the clock's day; the first partial day of the range saturates.
    const int64_t midnight = truncate_to_unit(DatePart::Day, now).value_or(now);
    return Compiled{Node(Node::Micros{midnight}), RowType::temporal("DATE")};
  }

  QlResult<Compiled> compile_node(const RowExpr::Column& node) {
    // Looking up the kind first refuses an unknown column before its name can enter
    // `columns_read`.
    const engine::Kind kind = ZV_TRY(column_kind(context_, collection_, node.name));
    return column(node.name, kind);
  }
  QlResult<Compiled> compile_node(const RowExpr::Lit& node) {
    // Recorded before the value is resolved, and for parameter-reading values alone, so a plain
    // literal adds no reason.
    note_folded_literal(context_, node.value);
    RowValue value = row_value_of_json(ZV_TRY(resolve_value(context_.bind, node.value)));
    // Taken before the next line moves the value into the node.
    RowType type = literal_type(value);
    return Compiled{Node(Node::Lit{std::move(value)}), std::move(type)};
  }
  QlResult<Compiled> compile_node(const RowExpr::Now&) { return clock(false); }
  QlResult<Compiled> compile_node(const RowExpr::CurrentDate&) { return clock(true); }
  QlResult<Compiled> compile_node(const RowExpr::Interval& node) {
    // An interval compiles to the same Micros node as a clock reading; the RowType alone tells
    // them apart, which is why arithmetic must consult it.
    return Compiled{Node(Node::Micros{node.micros}), RowType::interval()};
  }
  QlResult<Compiled> compile_node(const RowExpr::Extract& node) {
    Node arg = ZV_TRY(child(*node.arg));
    return Compiled{Node(Node::Extract{node.unit, std::move(arg)}), RowType::of(engine::Kind::Int)};
  }
  QlResult<Compiled> compile_node(const RowExpr::Trunc& node) {
    // An EXTRACT-only field would fail on every row: refuse it here.
    ZV_TRY(truncate_to_unit(node.unit, 0));
    Node arg = ZV_TRY(child(*node.arg));
    // The result is typed TIMESTAMPTZ even when the operand is a DATE column.
    return Compiled{Node(Node::Trunc{node.unit, std::move(arg)}), RowType::temporal("TIMESTAMPTZ")};
  }
  QlResult<Compiled> compile_node(const RowExpr::Age& node) {
    // The one-argument form becomes the two-argument one with the full clock reading on the left
    // and the given expression on the right, so it also records the clock's rebind reason.
    if (!node.right) {
      Compiled now = clock(false);
      Node right = ZV_TRY(child(*node.left));
      return Compiled{Node(Node::Age{std::move(now.node), std::move(right)}), RowType::interval()};
    }
    Node left = ZV_TRY(child(*node.left));
    Node right = ZV_TRY(child(**node.right));
    return Compiled{Node(Node::Age{std::move(left), std::move(right)}), RowType::interval()};
  }
  QlResult<Compiled> compile_node(const RowExpr::ToChar& node) {
    // A trial run at microsecond 0 whose text is discarded: a format that to_char rejects is
    // refused once here instead of on the rows.
    ZV_TRY(to_char(0, node.format));
    Node arg = ZV_TRY(child(*node.arg));
    return Compiled{Node(Node::ToChar{std::move(arg), node.format}),
                    RowType::of(engine::Kind::Text)};
  }
  QlResult<Compiled> compile_node(const RowExpr::ToTimestamp& node) {
    Node arg = ZV_TRY(child(*node.arg));
    return Compiled{Node(Node::ToTimestamp{std::move(arg)}), RowType::temporal("TIMESTAMPTZ")};
  }
  QlResult<Compiled> compile_node(const RowExpr::ToDate& node) {
    Node arg = ZV_TRY(child(*node.arg));
    return Compiled{Node(Node::ToDate{std::move(arg)}), RowType::temporal("DATE")};
  }
  QlResult<Compiled> compile_node(const RowExpr::CastDate& node) {
    // compile() rather than child(), because an operand that is already a DATE column is returned
    // whole, with its type.
    Compiled operand = ZV_TRY(compile(*node.arg));
    // `::date` of a DATE column is the column itself, an identity cast.
    if (const auto* column = operand.node.get_if<Node::Column>();
        column != nullptr && column->temporal == TemporalType::Date)
      return operand;
    Node arg = std::move(operand.node);
    return Compiled{Node(Node::CastDate{std::move(arg)}), RowType::temporal("DATE")};
  }
  QlResult<Compiled> compile_node(const RowExpr::CastText& node) {
    Node arg = ZV_TRY(child(*node.arg));
    // The column test matters because text_of leaves other nodes as they are: without the CastText
    // branch, an integer operand would stay a number while being typed as Text.
    Node text = arg.get_if<Node::Column>() && arg.get_if<Node::Column>()->temporal
                    ? text_of(std::move(arg))
                    : Node(Node::CastText{std::move(arg)});
    return Compiled{std::move(text), RowType::of(engine::Kind::Text)};
  }
  QlResult<Compiled> compile_node(const RowExpr::Str& node) {
    std::vector<Node> args;
    args.reserve(node.args.size());
    // Each argument passes through text_of, so a function given a timestamp column works on its
    // formatted text, not on the digits of the microseconds.
    for (const RowExpr& arg : node.args) args.push_back(text_of(ZV_TRY(child(arg))));
    return Compiled{Node(Node::Str{node.func, std::move(args)}), text_function_type(node.func)};
  }
  QlResult<Compiled> compile_node(const RowExpr::Add& node) {
    return arithmetic(node.left(), node.right(), false);
  }
  QlResult<Compiled> compile_node(const RowExpr::Sub& node) {
    return arithmetic(node.left(), node.right(), true);
  }

  // `+` and `-`. Both operands must hold whole numbers; a DATE moves by whole days; a bare
  // integer beside a timestamp or an interval has no unit and is refused.
  QlResult<Compiled> arithmetic(const RowExpr& left_expr, const RowExpr& right_expr,
                                bool subtract) {
    // The left side is compiled first, so new columns enter `columns_read` from left to right.
    Compiled left = ZV_TRY(compile(left_expr));
    Compiled right = ZV_TRY(compile(right_expr));
    // The check may replace the operand's node with a Whole wrapper, so it has to run before the
    // nodes are moved into the result.
    ZV_TRY(check_arithmetic_operand(left_expr, left));
    ZV_TRY(check_arithmetic_operand(right_expr, right));
    const bool left_int = left.type.is_plain(engine::Kind::Int);
    const bool right_int = right.type.is_plain(engine::Kind::Int);
    // `ts + 1` and `INTERVAL '1 day' + 1` both stop here; the operand that has the unit is the one
    // named in the message.
    if (right_int && has_time_unit(left.type))
      return std::unexpected(unitless_integer(left_expr, left.type));
    if (left_int && has_time_unit(right.type))
      return std::unexpected(unitless_integer(right_expr, right.type));
    // An integer may stand on the left of a DATE for `+` but not for `-`: `3 + d` goes on, `3 - d`
    // is refused.
    if (subtract && left_int && is_date(right.type))
      return std::unexpected(QlError::sqlstate(
          kernel::str_cat("`", render_row_expr(left_expr), " - ", render_row_expr(right_expr),
                          "`: a DATE cannot be subtracted from a number; write the DATE first"),
          "42883"));
    RowType type = arithmetic_type(left.type, right.type, subtract);
    // In `d + 3` the 3 is wrapped in Days so that it counts days and not microseconds, and the
    // type is set to DATE because arithmetic_type has no rule for this pair.
    if (right_int && is_date(left.type)) {
      right.node = Node(Node::Days{std::move(right.node)});
      type = RowType::temporal("DATE");
    } else if (left_int && is_date(right.type)) {
      left.node = Node(Node::Days{std::move(left.node)});
      type = RowType::temporal("DATE");
    }
    if (subtract)
      return Compiled{Node(Node::Sub{std::move(left.node), std::move(right.node)}),
                      std::move(type)};
    return Compiled{Node(Node::Add{std::move(left.node), std::move(right.node)}), std::move(type)};
  }

  // An operand whose type holds no whole number is refused: a column by its declared type, a
  // parameter's value, anything else by its kind; a literal or parameter with no fraction
  // passes. One whose type holds fractions (DOUBLE PRECISION) is read through Whole, which
  // refuses a fraction by the operand's name and type.
  QlResult<void> check_arithmetic_operand(const RowExpr& expr, Compiled& operand) {
    const RowType& type = operand.type;
    // Null, intervals and untyped results also pass at this point, along with dates, timestamps
    // and integers; what remains is a typed value of some other kind.
    if (type.shape != RowType::Shape::Typed || type.is_temporal() ||
        type.kind.code == engine::Kind::Int)
      return {};
    const auto* literal = expr.get_if<RowExpr::Lit>();
    const auto* folded = operand.node.get_if<Node::Lit>();
    // Folded values are judged now: 2.0 passes, 2.5 from a parameter is a parameter error, and 2.5
    // written in the statement goes on to the refusal at the end.
    if (literal != nullptr && folded != nullptr) {
      if (folded->value.kind() == RowValue::Kind::Float &&
          row_int_arg(folded->value, kRowArithmeticName))
        return {};
      if (reads_parameter(literal->value))
        return std::unexpected(QlError::parameter(
            kernel::str_cat(render_row_expr(expr), " is ", folded->value.describe(), ", and ",
                            kRowArithmeticName, " ", kRowArithmeticTakes)));
    }
    std::string declared = declared_type_text(type.kind);
    if (const auto* column = expr.get_if<RowExpr::Column>()) {
      // The recorded type text is preferred, so the message can show the column's type as
      // declared; the kind's own wording serves when none is recorded.
      const engine::CollectionLayout* layout = ZV_TRY(layout_of(context_, collection_));
      if (const std::string* text = declared_type_of(*layout, column->name)) declared = *text;
    }
    std::string subject = kernel::str_cat("`", render_row_expr(expr), "` is ", declared);
    // Values from rows are unknown at this point, so a Real operand is wrapped and checked row by
    // row. A Real literal that gets here has a fraction and is excluded, which sends it to the
    // refusal below.
    if (type.kind.code == engine::Kind::Real && literal == nullptr) {
      operand.node = Node(Node::Whole{std::move(operand.node), std::move(subject)});
      return {};
    }
    return std::unexpected(QlError::sqlstate(
        kernel::str_cat(subject, ", and ", kRowArithmeticName, " ", kRowArithmeticTakes), "42883"));
  }

  static bool is_date(const RowType& type) {
    return type.is_temporal() && *type.declared == "DATE";
  }
  // A timestamp or an interval: an integer beside it would need a unit.
  static bool has_time_unit(const RowType& type) {
    // A DATE is left out because an integer beside it does have a unit, the day.
    return type.shape == RowType::Shape::Interval || (type.is_temporal() && !is_date(type));
  }
  static QlError unitless_integer(const RowExpr& expr, const RowType& type) {
    // Callers must have tested has_time_unit first: a type that is neither an interval nor a
    // date/time has no `declared` to dereference here.
    const std::string beside =
        expr.get_if<RowExpr::Interval>() != nullptr
            ? std::string("an INTERVAL")
            : kernel::str_cat("`", render_row_expr(expr), "` (",
                              type.shape == RowType::Shape::Interval ? "INTERVAL" : *type.declared,
                              ")");
    return QlError::sqlstate(
        kernel::str_cat("a bare integer beside ", beside,
                        " has no unit: write an interval, such as INTERVAL '1 day' or INTERVAL "
                        "'40 microseconds'"),
        "42883");
  }
  QlResult<Compiled> compile_node(const RowExpr::Concat& node) {
    // A date/time column on either side joins as formatted text, without an explicit cast.
    Node left = text_of(ZV_TRY(child(node.left())));
    Node right = text_of(ZV_TRY(child(node.right())));
    return Compiled{Node(Node::Concat{std::move(left), std::move(right)}),
                    RowType::of(engine::Kind::Text)};
  }
  QlResult<Compiled> compile_node(const RowExpr::Geo& node) {
    Node arg = ZV_TRY(geometry_argument(node.func, *node.arg));
    return Compiled{Node(Node::Geo{node.func, std::move(arg)}),
                    geometry_function_type(node.func.kind)};
  }
  QlResult<Compiled> compile_node(const RowExpr::Cast& node) {
    Compiled operand = ZV_TRY(compile(*node.arg));
    const RowType& type = operand.type;
    // A cast adds no node: it is accepted when it changes nothing. The declared date/time type is
    // passed along because a timestamp and a plain integer share the kind Int and would otherwise
    // look alike.
    const bool identity =
        type.shape == RowType::Shape::Null ||
        (type.shape == RowType::Shape::Typed &&
         identity_cast(type.kind, type.declared ? &*type.declared : nullptr, node.type));
    if (!identity) return std::unexpected(cast_refused(node.type));
    // The operand keeps its own type, so a cast null stays a null and passes any further cast.
    return operand;
  }

  // A column under a geometry function must hold a geometry; any other argument is compiled as
  // it stands.
  QlResult<Node> geometry_argument(const GeoFunc& func, const RowExpr& arg) {
    const auto* named = arg.get_if<RowExpr::Column>();
    // The declared kind can be checked up front for a bare column alone; other arguments have no
    // such test here.
    if (named == nullptr) return child(arg);
    const engine::Kind kind = ZV_TRY(column_kind(context_, collection_, named->name));
    if (kind.code != engine::Kind::Geo && kind.code != engine::Kind::Point)
      return std::unexpected(QlError::unsupported(
          kernel::str_cat(geometry_accessor_word(func.kind), "(", named->name, "): `", named->name,
                          "` is declared ", kind_name(kind), ", not a geometry")));
    // The kind just read is handed on, which saves column() a second scan of the layout.
    Compiled compiled = ZV_TRY(column(named->name, kind));
    return std::move(compiled.node);
  }

  CompileContext& context_;
  engine::CollectionId collection_;
  std::vector<std::string>& columns_read_;
};

}  // namespace

QlResult<CompiledRowExpr> compile_row_expr(CompileContext& context, engine::CollectionId collection,
                                           const RowExpr& expr,
                                           std::vector<std::string>& columns_read) {
  RowCompiler compiler(context, collection, columns_read);
  // On failure `columns_read` may already hold names met before the error, so a caller that goes
  // on must not take the list as unchanged.
  Compiled compiled = ZV_TRY(compiler.compile(expr));
  return std::move(compiled.node);
}

CompiledRowExpr iso_text_of_column(uint32_t position, TemporalType temporal) {
  // The flag tells the formatter whether the column is a DATE, while the inner column node keeps
  // its position and type.
  return CompiledRowExpr::IsoText{temporal == TemporalType::Date,
                                  CompiledRowExpr(CompiledRowExpr::Column{position, temporal})};
}

QlResult<uint8_t> date_column_flag(CompileContext& context, engine::CollectionId collection,
                                   const RowExpr& operand) {
  const auto* column = operand.get_if<RowExpr::Column>();
  // 2 stands for no date/time column: an operand that is not a bare column gives it, and so does a
  // column without a declared date/time type.
  if (column == nullptr) return uint8_t{2};
  std::optional<std::string> declared =
      ZV_TRY(temporal_column_type(context, collection, column->name));
  if (!declared) return uint8_t{2};
  // 1 for a DATE column and 0 for TIMESTAMP or TIMESTAMPTZ, so the result is not a yes/no value: 2
  // must be tested apart.
  return static_cast<uint8_t>(*declared == "DATE" ? 1 : 0);
}

}  // namespace zorvial::lang
