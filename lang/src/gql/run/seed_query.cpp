/*
 * Turns one entry of the plan's seed table and one input row into a prepared engine query, or into
 * none when no row can match. Control enters at seed_query, which wraps the row in a RowView and
 * branches on the seed's type; both branches collect their index operations through seed_filters
 * and end in prepare_seed. The vector branch also evaluates a query vector and picks the order and
 * driver. An empty optional means no rows and is passed up unchanged, apart from errors, which
 * ZV_TRY returns at once. Evaluation order therefore decides which error or empty result a caller
 * sees.
 */
#include "lang/src/gql/run/seed_query.h"

#include <cmath>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/src/json/json_text.h"
#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/gql/run/ef_search_flag.h"
#include "lang/src/gql/run/evaluate.h"
#include "lang/src/gql/run/host_forms.h"
#include "lang/src/gql/run/row_view.h"
#include "lang/src/run/plan_order.h"

namespace zorvial::lang {

namespace {

// A float compared with an Int key is taken below this magnitude.
constexpr double kSeedIntKeyBound = 9.2e18;

// One operation's engine filter, or none when it calls for no rows.
using SeedFilter = std::optional<engine::FilterSpec>;

// Names the index's key kind for the mismatch message of scalar_seed_filter. A kind outside these
// four panics instead of producing a message.
std::string_view key_kind_name(engine::Kind kind) {
  switch (kind.code) {
    case engine::Kind::Text:
      return "Text";
    case engine::Kind::Int:
      return "Int";
    case engine::Kind::Real:
      return "Real";
    case engine::Kind::Bool:
      return "Bool";
    default:
      kernel::panic(
          kernel::str_cat("a scalar seed's index keys a Text, Int, Real or Bool field, "
                          "not kind code ",
                          static_cast<int>(kind.code)));
  }
}

// The range or equality of comparison `op` against `key`.
engine::ScalarFilter seed_comparison(uint8_t op, engine::ScalarValue key) {
  using engine::ScalarFilter;
  using engine::ScalarValueBound;
  // The operator codes are 0 `=`, 2 `<`, 3 `<=`, 4 `>` and 5 `>=`. The key becomes the one bound
  // of a range whose other side stays open: `x < 4` is (unbounded, excluded 4) and `x >= 4` is
  // (included 4, unbounded).
  switch (op) {
    case 0:
      return ScalarFilter::eq(std::move(key));
    case 2:
      return ScalarFilter::range(ScalarValueBound::unbounded(),
                                 ScalarValueBound::excluded(std::move(key)));
    case 3:
      return ScalarFilter::range(ScalarValueBound::unbounded(),
                                 ScalarValueBound::included(std::move(key)));
    case 4:
      return ScalarFilter::range(ScalarValueBound::excluded(std::move(key)),
                                 ScalarValueBound::unbounded());
    case 5:
      return ScalarFilter::range(ScalarValueBound::included(std::move(key)),
                                 ScalarValueBound::unbounded());
    default:
      kernel::panic("the planner never seeds from `<>`");
  }
}

// The whole number a float stands for against an Int key under `op`; none when `=` meets a
// fraction (no rows).
std::optional<int64_t> seed_int_of_float(uint8_t op, double value) {
  // The casts below are defined only because scalar_seed_filter has already refused non-finite
  // values and magnitudes from kSeedIntKeyBound up, which lies just under 2^63.
  switch (op) {
    case 0:
      if (std::trunc(value) != value) return std::nullopt;
      return static_cast<int64_t>(value);
    case 2:
    case 5:
      // Over whole numbers `x < 3.5` selects the same rows as `x < 4`, and `x >= 3.5` the same as
      // `x >= 4`. A whole value is its own ceiling, so it passes unchanged.
      return static_cast<int64_t>(std::ceil(value));
    case 3:
    case 4:
      // `x <= 3.5` becomes `x <= 3` and `x > 3.5` becomes `x > 3`. Floor rather than truncation
      // matters below zero: `x <= -3.5` must become `x <= -4`, since -3 would let in a row that
      // does not match.
      return static_cast<int64_t>(std::floor(value));
    default:
      kernel::panic("the planner never seeds from `<>`");
  }
}

// Evaluates the key over the row, so it may differ from one input row to the next, and leaves
// conversion to scalar_seed_filter. An empty filter from there is passed on as no rows, not as an
// unfiltered read.
EvalResult<SeedFilter> scalar_seed_op(const GqlPlan& plan, const SeedIndexOp::Scalar& op,
                                      const RowView& row, engine::EvalEnv& env) {
  const engine::GqlValue key = ZV_TRY(eval_expr(plan, op.value, row, env));
  std::optional<engine::ScalarFilter> filter = ZV_TRY(to_eval(scalar_seed_filter(op, key)));
  if (!filter) return SeedFilter();
  return SeedFilter(engine::FilterSpec::scalar(op.index.id, std::move(*filter)));
}

// Takes no row, because the query argument is read from the parameters alone. It gives either a
// filter or an error and never reports no rows itself.
EvalResult<SeedFilter> text_seed_op(const SeedIndexOp::Text& op, engine::EvalEnv& env) {
  TextMatch match = ZV_TRY(to_eval(host_text_query(op.query, env.params)));
  return SeedFilter(engine::FilterSpec::text(op.index, std::move(match.terms), match.mode));
}

// The seed's radius, planned as a literal or a parameter expression: none for NULL.
EvalResult<std::optional<double>> seed_radius(const GqlPlan& plan, const GqlExpr& radius,
                                              const RowView& row, engine::EvalEnv& env) {
  // The value is evaluated first; the parameter number and the written text are then gathered only
  // as context for host_value_argument. The stored index counts from zero and is passed on
  // counting from one, so index 0 goes out as 1. The text is made with an empty slot table, which
  // suits a radius that reads no slot.
  const engine::GqlValue value = ZV_TRY(eval_expr(plan, radius, row, env));
  std::optional<uint64_t> param;
  if (const auto* written = radius.as<GqlExpr::Param>()) param = written->index + 1;
  std::string written;
  radius.to_text({}, written);
  const engine::JsonValue json = ZV_TRY(to_eval(host_value_argument(value, written, param)));
  // NULL leaves here as no rows. Another value without an f64 form falls through to the type
  // error.
  if (json.is_null()) return std::optional<double>();
  if (std::optional<double> number = json.to_f64()) return number;
  return std::unexpected(EvalError(QlError::sqlstate(
      kernel::str_cat("ST_DWithin's radius is a number, not ", engine::to_json_text(json)),
      "42804")));
}

// Guards the dereference of the optional distance. Both callers come here only for function 0,
// ST_DWITHIN, so a missing radius is a broken plan and panics.
EvalResult<std::optional<double>> seed_dwithin_radius(const GqlPlan& plan,
                                                      const SeedIndexOp::Spatial& op,
                                                      const RowView& row, engine::EvalEnv& env) {
  if (!op.distance) kernel::panic("an ST_DWITHIN seed carries its radius");
  return seed_radius(plan, *op.distance, row, env);
}

// Function 0 must carry a point and function 2 an envelope; another pairing is a planner error and
// panics. Radius and coordinates are numbers here, whereas geometry_seed_op takes a whole shape.
EvalResult<SeedFilter> point_seed_op(const GqlPlan& plan, const SeedIndexOp::Spatial& op,
                                     const RowView& row, engine::EvalEnv& env) {
  const std::span<const engine::GqlValue> params = env.params;
  if (op.function == 0) {
    const auto* point = std::get_if<GeoArg::Point>(&op.geometry.value);
    if (!point) kernel::panic("a point seed of ST_DWITHIN is to a point");
    const std::optional<double> radius = ZV_TRY(seed_dwithin_radius(plan, op, row, env));
    const std::optional<double> lon =
        ZV_TRY(to_eval(number_argument(point->lon, params, "a longitude")));
    const std::optional<double> lat =
        ZV_TRY(to_eval(number_argument(point->lat, params, "a latitude")));
    // The NULL test waits until the radius and both coordinates have been read, so an error in the
    // latitude is reported even when the radius is NULL. It must also come before the dereferences
    // below.
    if (!radius || !lon || !lat) return SeedFilter();
    ZV_TRY(to_eval(check_seed_point(*lon, *lat)));
    return SeedFilter(
        engine::FilterSpec::point(op.index.id, engine::PointFilter::radius(*radius, *lon, *lat)));
  }
  const auto* envelope = std::get_if<GeoArg::Envelope>(&op.geometry.value);
  if (op.function != 2 || !envelope)
    kernel::panic("a point seed is ST_DWITHIN to a point or ST_WITHIN an envelope");
  const std::optional<double> west =
      ZV_TRY(to_eval(number_argument(envelope->minlon, params, "an envelope edge")));
  const std::optional<double> south =
      ZV_TRY(to_eval(number_argument(envelope->minlat, params, "an envelope edge")));
  const std::optional<double> east =
      ZV_TRY(to_eval(number_argument(envelope->maxlon, params, "an envelope edge")));
  const std::optional<double> north =
      ZV_TRY(to_eval(number_argument(envelope->maxlat, params, "an envelope edge")));
  // As with the point, the four edges are read before one NULL among them ends the operation with
  // no rows.
  if (!west || !south || !east || !north) return SeedFilter();
  // This call both checks the edges and builds the box, so the filter uses its result rather than
  // the raw numbers.
  const engine::PointFilter box =
      ZV_TRY(to_eval(check_seed_envelope(*west, *south, *east, *north)));
  return SeedFilter(engine::FilterSpec::point(op.index.id, box));
}

// Maps the plan's function number to the engine's relation. Codes 0 and 2 mean the same here as in
// point_seed_op, so the numbering has to stay in step between the two.
engine::GeometryPredicate::Kind seed_geometry_kind(uint8_t function) {
  using K = engine::GeometryPredicate::Kind;
  switch (function) {
    case 0:
      return K::DWithin;
    case 1:
      return K::Intersects;
    case 2:
      return K::Within;
    case 3:
      return K::Contains;
    case 4:
      return K::Overlaps;
    default:
      kernel::panic(kernel::str_cat("a spatial seed's function is 0 to 4, not ", function));
  }
}

EvalResult<SeedFilter> geometry_seed_op(const GqlPlan& plan, const SeedIndexOp::Spatial& op,
                                        const RowView& row, engine::EvalEnv& env) {
  // Stays 0 for the relations other than DWithin, which carry no radius.
  double metres = 0;
  if (op.function == 0) {
    const std::optional<double> radius = ZV_TRY(seed_dwithin_radius(plan, op, row, env));
    // A NULL radius returns before the shape is read, so an error in the shape does not surface in
    // that case. This differs from point_seed_op, which reads its arguments before testing for
    // NULL.
    if (!radius) return SeedFilter();
    metres = *radius;
  }
  engine::Geometry shape = ZV_TRY(to_eval(host_shape(op.geometry, env.params)));
  return SeedFilter(engine::FilterSpec::geometry(
      op.index.id,
      engine::GeometryPredicate{seed_geometry_kind(op.function), std::move(shape), metres}));
}

// Picks the builder by the operation's type and, for a spatial one, by whether its index is a
// point index. The last std::get relies on Spatial being what remains after Scalar and Text.
EvalResult<SeedFilter> seed_op_filter(const GqlPlan& plan, const SeedIndexOp& op,
                                      const RowView& row, engine::EvalEnv& env) {
  if (const auto* scalar = std::get_if<SeedIndexOp::Scalar>(&op.op))
    return scalar_seed_op(plan, *scalar, row, env);
  if (const auto* text = std::get_if<SeedIndexOp::Text>(&op.op)) return text_seed_op(*text, env);
  const auto& spatial = std::get<SeedIndexOp::Spatial>(op.op);
  if (spatial.point_index) return point_seed_op(plan, spatial, row, env);
  return geometry_seed_op(plan, spatial, row, env);
}

// The filters of `ops` in order; none when one calls for no rows.
EvalResult<std::optional<std::vector<engine::FilterSpec>>> seed_filters(
    const GqlPlan& plan, std::span<const SeedIndexOp> ops, const RowView& row,
    engine::EvalEnv& env) {
  std::vector<engine::FilterSpec> filters;
  filters.reserve(ops.size());
  for (const SeedIndexOp& op : ops) {
    SeedFilter filter = ZV_TRY(seed_op_filter(plan, op, row, env));
    // The operations are intersected, so one that matches nothing empties the whole result. Later
    // operations are not evaluated, and their errors do not surface.
    if (!filter) return std::optional<std::vector<engine::FilterSpec>>();
    filters.push_back(std::move(*filter));
  }
  // An empty `ops` gives an engaged but empty vector, which means no restriction. Callers must
  // keep it apart from the empty optional, which means no rows.
  return std::optional<std::vector<engine::FilterSpec>>(std::move(filters));
}

// The spec holds `filters` as a span, so the caller's vector has to stay alive during the call.
// The returned optional is engaged on success; the optional type only matches what the callers
// return.
EvalResult<std::optional<engine::PreparedQuery>> prepare_seed(
    engine::Database& db, engine::CollectionId collection, engine::OrderSpec order,
    engine::DriverRequest driver, std::span<const engine::FilterSpec> filters) {
  engine::QuerySpec spec;
  spec.collection = collection;
  spec.order = std::move(order);
  spec.driver = driver;
  spec.filters = filters;
  engine::PreparedQuery query = ZV_TRY(engine::prepare_query(db, spec));
  return std::optional<engine::PreparedQuery>(std::move(query));
}

// Filters come first, then the query vector, then its dimension. A row whose filters already call
// for no rows thus never has its vector evaluated or its dimension checked.
EvalResult<std::optional<engine::PreparedQuery>> vector_seed_query(
    const GqlPlan& plan, const VectorSeed& seed, const RowView& row, engine::EvalEnv& env,
    std::optional<uint64_t> ef_search) {
  std::optional<std::vector<engine::FilterSpec>> filters =
      ZV_TRY(seed_filters(plan, seed.ops, row, env));
  if (!filters) return std::optional<engine::PreparedQuery>();
  const engine::GqlValue value = ZV_TRY(eval_expr(plan, seed.query, row, env));
  std::optional<std::vector<float>> query = ZV_TRY(to_eval(as_vector_arg(value)));
  if (!query) return std::optional<engine::PreparedQuery>();
  // Must run before the search branches, which move the vector out of `query`.
  if (query->size() != seed.dimension)
    return std::unexpected(EvalError(QlError::sqlstate(
        kernel::str_cat("different vector dimensions ", query->size(), " and ", seed.dimension),
        "22000")));
  // These defaults survive when no branch below applies, namely when there are filters but no
  // usable vector index. The rows then come from the filters, and the stage's Sort puts them in
  // distance order.
  engine::OrderSpec order{engine::OrderSpec::Driver{}};
  engine::DriverRequest driver = engine::DriverRequest::automatic();
  // The statement's flag decides with its setting, so that the seed reads approximately
  // exactly when the stage's Sort takes its rows as ordered (the EfSearchSet condition).
  if (seed.approximate && (ef_search || ef_search_in_force())) {
    // The default shortlist is used only when the flag is in force but no value was passed in. An
    // explicit ef_search wins over it.
    order.data = engine::OrderSpec::ApproximateVector{
        seed.approximate->id, ef_search.value_or(kDefaultShortlist), std::move(*query), seed.op};
    driver = engine::DriverRequest::order();
  } else if (seed.exact) {
    // Also reached when the seed has an approximate index but ef_search is not set.
    order.data = engine::OrderSpec::ExactVector{seed.exact->id, std::move(*query), seed.op};
    driver = engine::DriverRequest::order();
  } else if (filters->empty()) {
    // Neither search applies: every row of the collection, which the stage's Sort orders by
    // its distance key.
    driver = engine::DriverRequest::entities();
    order.data = engine::OrderSpec::EntityId{};
  }
  return prepare_seed(env.db, seed.collection, std::move(order), driver, *filters);
}

}  // namespace

QlResult<std::optional<engine::ScalarFilter>> scalar_seed_filter(const SeedIndexOp::Scalar& op,
                                                                 const engine::GqlValue& value) {
  using K = engine::GqlValue::Kind;
  using Out = std::optional<engine::ScalarFilter>;
  // Must precede the kind tests: NULL matches none of them and would end as a type error instead
  // of no rows.
  if (value.is_null()) return Out();
  const engine::Kind key_kind = op.index.kind;
  // Left empty by a pairing the switch does not accept, which is how the shared error below is
  // reached. That includes a NaN, infinite or too large Float against an Int key.
  std::optional<engine::ScalarValue> key;
  switch (key_kind.code) {
    case engine::Kind::Text:
      if (value.kind() == K::Text) key = engine::ScalarValue::of_text(std::string(value.as_text()));
      break;
    case engine::Kind::Int:
      if (value.kind() == K::Int) {
        key = engine::ScalarValue::of_int(value.as_int());
      } else if (value.kind() == K::Float && std::isfinite(value.as_float()) &&
                 std::fabs(value.as_float()) < kSeedIntKeyBound) {
        const std::optional<int64_t> whole = seed_int_of_float(op.op, value.as_float());
        // Only `=` with a fraction comes here: no Int equals 3.5, so the answer is no rows, not an
        // error.
        if (!whole) return Out();
        key = engine::ScalarValue::of_int(*whole);
      }
      break;
    case engine::Kind::Real:
      if (value.kind() == K::Int) {
        key = engine::ScalarValue::of_real(static_cast<double>(value.as_int()));
      } else if (value.kind() == K::Float) {
        key = engine::ScalarValue::of_real(value.as_float());
      }
      break;
    case engine::Kind::Bool:
      if (value.kind() == K::Bool) key = engine::ScalarValue::of_bool(value.as_bool());
      break;
    // The key stays empty, so an unknown key kind reaches the error below, where key_kind_name
    // panics.
    default:
      break;
  }
  if (!key)
    return std::unexpected(QlError::sqlstate(
        kernel::str_cat("`", op.property, "` is indexed as ", key_kind_name(key_kind),
                        " and is compared with ", value.kind_name()),
        "42804"));
  return Out(seed_comparison(op.op, std::move(*key)));
}

EvalResult<std::optional<engine::PreparedQuery>> seed_query(const GqlPlan& plan, uint32_t seed,
                                                            const engine::GqlRow& row,
                                                            engine::EvalEnv& env,
                                                            std::optional<uint64_t> ef_search) {
  // Checked before the table is indexed, since an out-of-range subscript would be undefined
  // behaviour.
  if (seed >= plan.seeds.size())
    kernel::panic(kernel::str_cat("lang/src/gql/run: seed ", seed, " lies outside the plan's ",
                                  plan.seeds.size(), " seed specification(s)"));
  // The view only refers to the caller's row and is used for this call alone.
  const RowView view = RowView::of(row);
  if (const auto* vector = std::get_if<VectorSeed>(&plan.seeds[seed]))
    return vector_seed_query(plan, *vector, view, env, ef_search);
  const auto& indexed = std::get<IndexedSeed>(plan.seeds[seed]);
  std::optional<std::vector<engine::FilterSpec>> filters =
      ZV_TRY(seed_filters(plan, indexed.ops, view, env));
  if (!filters) return std::optional<engine::PreparedQuery>();
  // An indexed seed asks for no particular order and leaves the choice of driver to the engine.
  return prepare_seed(env.db, indexed.collection, engine::OrderSpec{engine::OrderSpec::Driver{}},
                      engine::DriverRequest::automatic(), *filters);
}

}  // namespace zorvial::lang
