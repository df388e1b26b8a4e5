/*
 * Turns an aggregate specification into the plan that the pages run. plan_aggregate checks the
 * specification, resolves the group key and the accumulator inputs against the catalog, prepares
 * the underlying query, and then finds which values ride the driver, meaning that they can be read
 * from the index it walks. Those ride flags, together with the group order and the filters, decide
 * the shape. A streaming plan that would fetch the rows of a whole collection is afterwards turned
 * into a hashed fold over the entities. Later steps read plan fields that earlier ones set, so
 * their order matters.
 */
#include "core/engine/src/query/aggregate/aggregate_plan.h"

#include <algorithm>
#include <cmath>

#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/row_count.h"
#include "core/engine/src/query/plan/prepare_query.h"
#include "core/engine/src/query/reads/index_resolution.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

namespace {

bool is_numeric(Kind kind) { return kind.code == Kind::Int || kind.code == Kind::Real; }

// The checks that need no catalog read: the list limits, the HAVING positions and constants,
// and the group order's position.
Result<void> check_spec_shape(const AggregateSpec& spec) {
  if (spec.accumulators.size() > kMaxAccumulators) {
    return std::unexpected(Error::invalid_input("an aggregate has more than 16 accumulators"));
  }
  if (spec.having.size() > kMaxHavingPredicates) {
    return std::unexpected(Error::invalid_input("an aggregate has more than 16 HAVING predicates"));
  }
  for (const HavingPredicate& predicate : spec.having) {
    // plan_aggregate later indexes plan.accumulators with this position and does not test it
    // again. Positions count from zero: with two accumulators, 1 is the highest accepted.
    if (predicate.accumulator >= spec.accumulators.size()) {
      return std::unexpected(Error::invalid_input("a HAVING predicate names no accumulator"));
    }
    // NaN compares false with any number under <, > and ==, so a threshold of that kind could not
    // select groups in a meaningful way.
    if (!std::isfinite(predicate.value)) {
      return std::unexpected(Error::invalid_input("a HAVING value must be finite"));
    }
  }
  if (spec.group_order.kind == GroupOrder::Kind::ByAccumulator &&
      spec.group_order.accumulator >= spec.accumulators.size()) {
    return std::unexpected(Error::invalid_input("the group order names no accumulator"));
  }
  return {};
}

// Index and Divided keys keep their index, which lets plan_aggregate order the query by it and
// mark the key as riding. A Field key carries no index, even if the field happens to have one, so
// it cannot ride and ends in a hashed or posting-join plan.
Result<GroupKeyPlan> plan_group_key(Database& db, const AggregateSpec& spec,
                                    std::span<const LayoutField> fields) {
  GroupKeyPlan key;
  if (!spec.group_key) return key;
  const GroupKeySpec& requested = *spec.group_key;
  switch (requested.kind()) {
    case GroupKeySpec::Kind::Index: {
      IndexDescriptor index = ZV_TRY(resolve_scalar_index(
          db, spec.collection, std::get<GroupKeySpec::Index>(requested.data).index));
      key.kind = GroupKeyPlan::Kind::Plain;
      key.value_kind = index.kind;
      key.name = index.field;
      key.index = std::move(index);
      return key;
    }
    case GroupKeySpec::Kind::Field: {
      const std::string& name = std::get<GroupKeySpec::Field>(requested.data).name;
      key.kind = GroupKeyPlan::Kind::Plain;
      key.value_kind = ZV_TRY(resolve_aggregate_field(fields, name));
      key.name = name;
      return key;
    }
    case GroupKeySpec::Kind::Divided: {
      const auto& divided = std::get<GroupKeySpec::Divided>(requested.data);
      IndexDescriptor index = ZV_TRY(resolve_scalar_index(db, spec.collection, divided.index));
      if (index.kind.code != Kind::Int) {
        return std::unexpected(
            Error::invalid_input("a divided group key requires an Int scalar index"));
      }
      // With a divisor of 10, the index values 10 to 19 all give the quotient 1 and lie side by
      // side in the walk, so a group is complete when the quotient changes.
      if (divided.divisor < 1) {
        return std::unexpected(Error::invalid_input(
            "a divided group key requires a positive divisor: only then is the "
            "expression monotone in the index's own order, which is what lets it stream"));
      }
      key.kind = GroupKeyPlan::Kind::Divided;
      key.divisor = divided.divisor;
      key.value_kind = Kind{Kind::Int};
      key.name = index.field;
      key.index = std::move(index);
      return key;
    }
  }
  return key;
}

Result<PlannedAccumulator> plan_accumulator(Database& db, const AggregateSpec& spec,
                                            std::span<const LayoutField> fields,
                                            const AccumulatorSpec& requested) {
  PlannedAccumulator planned;
  planned.kind = requested.kind;
  // Returns with the source left at its default: there is no input to resolve in the catalog or to
  // fetch per candidate.
  if (requested.kind == AccumulatorKind::CountStar) {
    if (requested.input) return std::unexpected(Error::invalid_input("count(*) takes no input"));
    return planned;
  }
  if (!requested.input) {
    return std::unexpected(Error::invalid_input("this aggregate function requires an input"));
  }
  switch (requested.input->kind()) {
    case AccumulatorInput::Kind::Index: {
      IndexDescriptor index = ZV_TRY(resolve_scalar_index(
          db, spec.collection, std::get<AccumulatorInput::Index>(requested.input->data).index));
      bool averaging =
          requested.kind == AccumulatorKind::Sum || requested.kind == AccumulatorKind::Avg;
      if (averaging && !is_numeric(index.kind)) {
        return std::unexpected(Error::invalid_input("sum and avg require a numeric input column"));
      }
      planned.source = PlannedAccumulator::Source::Index;
      planned.input_kind = index.kind;
      planned.input_name = index.field;
      planned.index = std::move(index);
      return planned;
    }
    case AccumulatorInput::Kind::Field: {
      const std::string& name = std::get<AccumulatorInput::Field>(requested.input->data).name;
      planned.source = PlannedAccumulator::Source::Field;
      planned.input_kind = ZV_TRY(resolve_aggregate_field(fields, name));
      planned.input_name = name;
      return planned;
    }
  }
  return planned;
}

// The test for an empty accumulator list is needed because all_of is true for an empty range;
// without it, an aggregate with no accumulators would be taken for a count. HAVING does not matter
// here, since it is applied to the finished count.
bool count_only(const AggregateSpec& spec) {
  return !spec.group_key && spec.filters.empty() && !spec.accumulators.empty() &&
         std::all_of(spec.accumulators.begin(), spec.accumulators.end(),
                     [](const AccumulatorSpec& a) { return a.kind == AccumulatorKind::CountStar; });
}

// Whether the prepared query's order is the ascending walk of the very index its Scalar driver
// walks, so that the driver delivers each candidate in that index's key order.
bool order_rides_driver(const PreparedQuery& query) {
  const auto* driver = std::get_if<DriverPlan::Scalar>(&query.driver.data);
  const auto* order = std::get_if<QueryOrder::Scalar>(&query.order.data);
  // std::get_if gives null when the driver or the order is of another kind, so both null tests
  // must precede the dereferences.
  return driver != nullptr && order != nullptr && !order->descending &&
         order->index.id == driver->index.id;
}

// Whether a streaming plan reads the row of every row of the collection: the case where a walk
// of the rows in storage order reads the same rows without a descent for each.
bool streams_every_row(const AggregateSpec& spec, const AggregatePlan& plan) {
  if (plan.shape != AggregateShape::Streaming || plan.count_only) return false;
  // A driver chosen by the caller is respected. A filter can drop candidates before their inputs
  // are read, and a group limit can end the run early, so with either of them the full scan could
  // read more rows than streaming would.
  if (spec.driver_request.kind != DriverRequest::Kind::Auto || !spec.filters.empty() ||
      spec.group_limit)
    return false;
  if (plan.group_key.kind != GroupKeyPlan::Kind::Plain || !plan.group_key.rides) return false;
  if (plan.query.driver.kind() != CandidateDriverKind::Scalar ||
      !walks_whole_index(plan.query.driver, plan.group_key.index->id))
    return false;
  // One input that does not ride is enough, as it alone forces a row read for each posting.
  return std::ranges::any_of(plan.accumulators, [](const PlannedAccumulator& accumulator) {
    return accumulator.source != PlannedAccumulator::Source::None && !accumulator.rides;
  });
}

// Turns a streaming plan that reads every row into the hashed fold over the entity walk, keeping
// the streaming plan as its fallback. Errors: prepare_query's.
Result<void> scan_in_storage_order(Database& db, QuerySpec query, AggregatePlan& plan) {
  // The specification was passed by value, so changing its driver and order does not touch the
  // caller's copy. The plan itself stays as it was until the new query has been prepared.
  query.driver = DriverRequest::entities();
  query.order = OrderSpec{OrderSpec::EntityId{}};
  auto prepared = prepare_query(db, query);
  if (!prepared) return std::unexpected(prepared.error().to_error());
  // The streaming query and the ride flags are saved before the lines below overwrite them; in the
  // other order the fallback would hold the entity walk and cleared flags.
  StreamingFallback fallback{std::move(plan.query), plan.group_key.rides, {}};
  for (PlannedAccumulator& accumulator : plan.accumulators) {
    fallback.accumulator_rides.push_back(accumulator.rides);
    accumulator.rides = false;
  }
  // With the key and all accumulators no longer riding, reads_rows answers true and reads_postings
  // false, so the values come from the rows that the entity walk visits.
  plan.group_key.rides = false;
  plan.query = std::move(*prepared);
  plan.streaming_fallback = std::move(fallback);
  plan.shape = AggregateShape::Hashed;
  return {};
}

}  // namespace

const char* aggregate_shape_word(AggregateShape shape) {
  switch (shape) {
    case AggregateShape::Streaming:
      return "streaming";
    case AggregateShape::Hashed:
      return "hashed";
    case AggregateShape::SkipScan:
      return "skip-scan";
    case AggregateShape::PostingJoin:
      return "posting-join";
  }
  return "streaming";
}

// Counts one kGroupStateBytes for the group and one per accumulator, with at least one accumulator
// assumed: 0 or 1 accumulators give 2 * kGroupStateBytes, 3 give 4 * kGroupStateBytes.
uint64_t group_unit(uint64_t accumulators) {
  return kGroupStateBytes * std::max<uint64_t>(accumulators, 1) + kGroupStateBytes;
}

Result<Kind> resolve_aggregate_field(std::span<const LayoutField> fields, std::string_view name) {
  // These names are refused before the search, so a declared field bearing one of them could not
  // be used either.
  if (name.empty() || name == "_id" || name == "_key" || name == "__z7_key" ||
      name == "_collection") {
    return std::unexpected(Error::invalid_input("an aggregate names an invalid field"));
  }
  for (const LayoutField& field : fields) {
    if (field.name == name) return field.kind;
  }
  return std::unexpected(
      Error::invalid_input("an aggregate names a field this collection does not declare"));
}

Result<AggregatePlan> plan_aggregate(Database& db, const AggregateSpec& spec) {
  ZV_TRY(check_spec_shape(spec));
  CollectionLayout layout = ZV_TRY(collection_layout(db, spec.collection));

  AggregatePlan plan;
  plan.group_key = ZV_TRY(plan_group_key(db, spec, layout.fields));
  plan.accumulators.reserve(spec.accumulators.size());
  for (const AccumulatorSpec& requested : spec.accumulators) {
    plan.accumulators.push_back(ZV_TRY(plan_accumulator(db, spec, layout.fields, requested)));
  }
  for (const HavingPredicate& predicate : spec.having) {
    const PlannedAccumulator& accumulator = plan.accumulators[predicate.accumulator];
    // min and max return a value of their input's kind, so the check needs input_kind and has to
    // run after the accumulators are planned.
    bool extreme =
        accumulator.kind == AccumulatorKind::Min || accumulator.kind == AccumulatorKind::Max;
    if (extreme && !is_numeric(accumulator.input_kind)) {
      return std::unexpected(Error::invalid_input(
          "HAVING compares numbers; min/max over a non-numeric column yields text or bool"));
    }
  }

  QuerySpec query;
  query.driver = spec.driver_request;
  query.filters = spec.filters;
  query.collection = spec.collection;
  if (count_only(spec)) {
    plan.count_only = true;
    plan.live_count = ZV_TRY(live_row_count(db, spec.collection));
    if (query.driver.kind == DriverRequest::Kind::Auto) query.driver = DriverRequest::keys();
  }
  // Values can ride only if the query's order is the ascending walk of the index its driver uses,
  // so the group key's index is requested as the order before the query is prepared.
  if (plan.group_key.index) query.order = OrderSpec{OrderSpec::Scalar{plan.group_key.index->id, 0}};
  auto prepared = prepare_query(db, query);
  if (!prepared) return std::unexpected(prepared.error().to_error());
  plan.query = std::move(*prepared);
  // Looks at the prepared driver and not at the request, so a driver chosen during preparation is
  // covered too.
  if (plan.query.driver.kind() == CandidateDriverKind::Nearest) {
    return std::unexpected(
        Error::invalid_input("an aggregate cannot be driven by the ordered nearest walk"));
  }

  bool order_rides = order_rides_driver(plan.query);
  const auto* driver = std::get_if<DriverPlan::Scalar>(&plan.query.driver.data);
  // `driver` is null for a driver that is not Scalar. Testing order_rides first guards the
  // dereference, because it is true only when the Scalar driver exists.
  auto rides = [&](const std::optional<IndexDescriptor>& index) {
    return order_rides && index && index->id == driver->index.id;
  };
  plan.group_key.rides =
      plan.group_key.kind != GroupKeyPlan::Kind::None && rides(plan.group_key.index);
  // An accumulator rides when its input is the driving index itself, as with a max over the column
  // that is also the group key. An input over another index does not ride and is read from the
  // row.
  for (PlannedAccumulator& accumulator : plan.accumulators)
    accumulator.rides = rides(accumulator.index);

  bool key_order = spec.group_order.kind == GroupOrder::Kind::KeyOrder;
  // Without a group key there is a single group and any walk order will do. With one, the key must
  // ride: then equal keys arrive together and a group can be closed when the key changes.
  bool ordered =
      key_order && (plan.group_key.kind == GroupKeyPlan::Kind::None || plan.group_key.rides);
  // A skip-scan looks for distinct keys and passes over the rest of a group, so an accumulator or
  // a filter, which would have to see the group's rows, rules it out. A Divided key does not
  // qualify either.
  bool skip = plan.group_key.kind == GroupKeyPlan::Kind::Plain && plan.group_key.rides &&
              key_order && plan.accumulators.empty() && spec.filters.empty() &&
              walks_whole_index(plan.query.driver, plan.group_key.index->id);
  plan.posting_join =
      plan_grouped_scan(plan.query.driver, plan.group_key, plan.accumulators,
                        GroupedScanContext{spec.filters.size(), spec.having.size(), skip, ordered});
  // A skip-scan takes precedence over a posting join, and the other two shapes are what remains.
  // Without a posting join, count(*) grouped by a riding index key is Streaming in key order, but
  // Hashed when the groups are ordered by an accumulator.
  if (skip) {
    plan.shape = AggregateShape::SkipScan;
  } else if (plan.posting_join) {
    plan.shape = AggregateShape::PostingJoin;
  } else {
    plan.shape = ordered ? AggregateShape::Streaming : AggregateShape::Hashed;
  }
  // Must follow the choice of shape, which streams_every_row tests. The plan's group_limit is not
  // filled in yet at this point, so that function asks the specification for it.
  if (streams_every_row(spec, plan)) ZV_TRY(scan_in_storage_order(db, query, plan));

  plan.group_limit = spec.group_limit;
  plan.having = spec.having;
  plan.group_order = spec.group_order;
  // page_meter makes this the page's budget of groups. The division rounds down, so the cap stays
  // within kGroupMemoryBytes; three accumulators double the unit of one and so halve the cap,
  // apart from rounding.
  plan.group_cap = kGroupMemoryBytes / group_unit(plan.accumulators.size());
  return plan;
}

// Labels follow the order of `positions`, and a repeated position gives its label again. An index
// input is labelled with the field it covers, because plan_accumulator stored index.field as the
// input name.
std::vector<std::string> accumulator_labels(const AggregatePlan& plan,
                                            std::span<const uint64_t> positions) {
  std::vector<std::string> labels;
  labels.reserve(positions.size());
  for (uint64_t position : positions) {
    ZV_ASSERT(position < plan.accumulators.size(), "a label position names an accumulator");
    const PlannedAccumulator& accumulator = plan.accumulators[position];
    if (accumulator.source == PlannedAccumulator::Source::None) {
      labels.emplace_back("count(*)");
    } else {
      labels.push_back(std::string(accumulator_kind_label(accumulator.kind)) + "(" +
                       accumulator.input_name + ")");
    }
  }
  return labels;
}

}  // namespace zorvial::engine
