/*
 * Compiles equality and prefix predicates on text keys into one atomic over a scalar index.
 * compile_text_key_atom renders the predicate for messages, checks the column's kind, finds the
 * plain or expression index that the shape needs, then folds the value. Equality shapes become an
 * Eq atom directly, while both prefix shapes share prefix_atom, which turns the value into a
 * half-open range using like_prefix and prefix_successor. Whatever cannot be expressed as such a
 * range is refused, never widened or answered by a scan.
 */
#include "lang/src/sql/plan/where/text_key_ranges.h"

#include <utility>

#include "core/engine/src/unicode/utf8_check.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/sql/bind/catalog_reads.h"
#include "lang/src/sql/bind/folded_value.h"
#include "lang/src/sql/bind/resolve_value.h"
#include "lang/src/syntax/print/sql_text.h"

namespace zorvial::lang {

namespace {

constexpr std::string_view kLowerIndexWords =
    "an expression index `CREATE INDEX ... ON t (lower(col))`";
constexpr std::string_view kThroughLower = " through the expression index over lower(col)";

engine::IndexExpression lower_selector() {
  return engine::IndexExpression{engine::IndexExpression::Kind::Lower, {}};
}

QlError refuse_like_pattern() {
  return QlError::refused(
      "LIKE",
      "QL_CONTRACT §3: `LIKE 'abc%'` is a text-key PREFIX range and is accepted; any other "
      "pattern (`'%abc%'`, `'a_c'`, an interior `%`) needs the trigram index family "
      "(pg_trgm-compatible) under a new feature bit, which is not built. Without that index the "
      "only way to answer it is a scan, and §6 does not allow one to be taken silently.",
      0);
}

// The folding is noted before the value is bound, because the atom will hold the value itself and
// a later execution cannot swap in another.
QlResult<std::string> bind_key_text(CompileContext& context, const ValueExpr& value) {
  note_folded_value(context, value, "text read into the plan");
  return bind_text(context.bind, value);
}

FoldedAtom equality(engine::IndexId index, std::string value) {
  return FoldedAtom{index, FoldedAtom::Eq{SlotValue{std::move(value)}}};
}

// Rendered from the unbound expression, so it can label errors raised before, or by, the binding
// of the value.
std::string text_key_predicate_text(std::string_view column, const TextFnShape& shape) {
  if (const auto* eq = std::get_if<TextFnShape::LowerEq>(&shape.value))
    return kernel::str_cat("lower(", column, ") = ", render_value(eq->value));
  if (const auto* json = std::get_if<TextFnShape::JsonEq>(&shape.value))
    return kernel::str_cat(column, "->>'", json->member, "' = ", render_value(json->value));
  if (const auto* lower = std::get_if<TextFnShape::LowerPrefix>(&shape.value))
    return kernel::str_cat(lower->written, " over lower(", column, "), prefix ",
                           render_value(lower->value));
  // The three other shapes have returned by now; a new TextFnShape alternative needs its own
  // branch above, or this std::get throws.
  const auto& prefix = std::get<TextFnShape::Prefix>(shape.value);
  return kernel::str_cat(prefix.written, " over ", column, ", prefix ", render_value(prefix.value));
}

// The prefix range of a LIKE or starts_with over the index `index`.
QlResult<FoldedAtom> prefix_atom(CompileContext& context, const std::string& text,
                                 std::string_view column, engine::IndexId index,
                                 std::string_view written, const ValueExpr& value, bool lower) {
  // `prefix` is a view into this string in both branches below, so the string has to live until
  // the atom has copied the prefix.
  const std::string bound = ZV_TRY(bind_key_text(context, value));
  std::string_view prefix = bound;
  // Only LIKE has pattern syntax. For starts_with the whole value is the prefix, so a `%` or `_`
  // in it is an ordinary character.
  if (written == "LIKE") {
    std::optional<std::string_view> pattern_prefix = like_prefix(bound);
    if (!pattern_prefix) return std::unexpected(refuse_like_pattern());
    prefix = *pattern_prefix;
  }
  // Only starts_with with an empty value gets here: LIKE '%' was already refused as a pattern,
  // since like_prefix wants at least one byte before the `%`.
  if (prefix.empty())
    return std::unexpected(QlError::unsupported(kernel::str_cat(
        text,
        ": an empty prefix admits every row, which is a scan, and QL_CONTRACT §6 does not "
        "allow one to be taken silently")));
  if (prefix.find('\0') != std::string_view::npos)
    return std::unexpected(QlError::unsupported(
        kernel::str_cat(text,
                        ": a NUL inside a prefix has no successor in the escaped text key "
                        "encoding")));
  // The upper end stays open only when the prefix has no successor, which for a non-empty prefix
  // means that every byte is 0xFF.
  ScalarBound upper = ScalarBound::unbounded();
  if (std::optional<std::string> next = prefix_successor(prefix)) {
    // check_utf8 yields a value when the bytes are invalid. Raising `é` (C3 A9) gives C3 AA, which
    // is `ê` and fine; raising `¿` (C2 BF) gives C2 C0, which is not UTF-8, so that prefix is
    // refused.
    if (engine::check_utf8(*next))
      return std::unexpected(QlError::unsupported(kernel::str_cat(
          text,
          ": this prefix's upper bound is a byte string that is not valid UTF-8 (incrementing "
          "the last byte of `",
          prefix,
          "` leaves one), and a text range bound is text. QL_CONTRACT §3: there is no "
          "byte-valued text bound in this slice, so the prefix is refused rather than answered "
          "from a wider range than the one asked for")));
    upper = ScalarBound::excluded(SlotValue{std::move(*next)});
  }
  // For 'abc%' the range is 'abc' up to but excluding 'abd': it holds 'abc' itself and 'abczz',
  // and leaves out 'abd'.
  FoldedAtom atom{index, FoldedAtom::Range{ScalarBound::included(SlotValue{std::string(prefix)}),
                                           std::move(upper)}};
  // Pushed after the last check, so a refused prefix leaves no explain note.
  context.explain_notes.push_back(kernel::str_cat(text, " -> text-key prefix range on `", column,
                                                  "`", lower ? kThroughLower : "",
                                                  " (index-side)"));
  return atom;
}

}  // namespace

std::optional<std::string_view> like_prefix(std::string_view pattern) {
  // A lone `%` is too short, and a pattern without a final `%` is an exact match, not a prefix
  // test.
  if (pattern.size() < 2 || pattern.back() != '%') return std::nullopt;
  const std::string_view prefix = pattern.substr(0, pattern.size() - 1);
  // Rejecting the backslash also covers an escaped final percent: `a\%` ends in `%`, but there it
  // means the character itself. `a_c%` and `a%c%` fail here too.
  if (prefix.find_first_of("%_\\") != std::string_view::npos) return std::nullopt;
  return prefix;
}

std::optional<std::string> prefix_successor(std::string_view prefix) {
  // Trailing 0xFF bytes cannot be raised, so they are dropped and the byte before them is raised
  // instead: the bytes 61 FF become 62.
  std::string next(prefix);
  while (!next.empty() && static_cast<unsigned char>(next.back()) == 0xFF) next.pop_back();
  if (next.empty()) return std::nullopt;
  // The byte is below 0xFF once the loop is done, so adding one cannot wrap. The casts through
  // unsigned char keep bytes of 0x80 and above from being read as negative where char is signed.
  next.back() = static_cast<char>(static_cast<unsigned char>(next.back()) + 1);
  return next;
}

QlResult<FoldedAtom> compile_text_key_atom(CompileContext& context, engine::CollectionId collection,
                                           std::string_view column, const TextFnShape& shape) {
  const std::string text = text_key_predicate_text(column, shape);
  const engine::Kind kind = ZV_TRY(column_kind(context, collection, column));

  // Handled before the TEXT check below, because this shape alone sits on a JSON column and would
  // be rejected there.
  if (const auto* json = std::get_if<TextFnShape::JsonEq>(&shape.value)) {
    if (kind.code != engine::Kind::Json)
      return std::unexpected(QlError::unsupported(kernel::str_cat(
          text, ": `->>` extracts from a JSONB column, and `", column, "` is not one")));
    // The member is part of the selector, so the lookup asks for an index over this very member;
    // an index over the column alone is not what is requested.
    const engine::IndexExpression member{engine::IndexExpression::Kind::JsonMember, json->member};
    const engine::IndexId index =
        ZV_TRY(find_index(context, collection, column, engine::IndexFamily::Scalar, member,
                          kernel::str_cat("an expression index `CREATE INDEX ... ON t ((", column,
                                          "->>'", json->member, "'))`")));
    context.explain_notes.push_back(
        kernel::str_cat(text, " -> scalar equality on the expression index over `", column, "->>'",
                        json->member, "'` (index-side)"));
    note_folded_value(context, json->value, "text read into the plan");
    std::string value = ZV_TRY(bind_text(context.bind, json->value));
    return equality(index, std::move(value));
  }

  // Guards all the remaining shapes: lower() equality and both prefix forms.
  if (kind.code != engine::Kind::Text)
    return std::unexpected(QlError::unsupported(kernel::str_cat(
        text, ": `", column, "` is not a TEXT column, and a text-key range is over text keys")));

  if (const auto* eq = std::get_if<TextFnShape::LowerEq>(&shape.value)) {
    const engine::IndexId index =
        ZV_TRY(find_index(context, collection, column, engine::IndexFamily::Scalar,
                          lower_selector(), kLowerIndexWords));
    // Bound before the note is pushed, so a value that fails to bind leaves no explain note for
    // this shape.
    std::string value = ZV_TRY(bind_key_text(context, eq->value));
    context.explain_notes.push_back(kernel::str_cat(text, " -> scalar equality on `", column, "`",
                                                    kThroughLower, " (index-side)"));
    return equality(index, std::move(value));
  }

  if (const auto* lower = std::get_if<TextFnShape::LowerPrefix>(&shape.value)) {
    const engine::IndexId index =
        ZV_TRY(find_index(context, collection, column, engine::IndexFamily::Scalar,
                          lower_selector(), kLowerIndexWords));
    // The last argument affects only the wording of the explain note. The range is built the same
    // way for both indexes, and the prefix is not lowercased.
    return prefix_atom(context, text, column, index, lower->written, lower->value, true);
  }

  const auto& prefix = std::get<TextFnShape::Prefix>(shape.value);
  // The empty selector asks for an index on the column itself, not on an expression over it.
  const engine::IndexId index = ZV_TRY(
      find_index(context, collection, column, engine::IndexFamily::Scalar, {}, "a scalar index"));
  return prefix_atom(context, text, column, index, prefix.written, prefix.value, false);
}

}  // namespace zorvial::lang
