// Random queries over random schemas of indexed int fields: the candidates of the driver that
// preparation chooses, filtered by the query's filters on the rows, are exactly the rows that a
// plain scan of the collection finds with the same filters.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/index_record.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/query/access/driver_open.h"
#include "core/engine/src/query/dml/dml_candidates.h"
#include "core/engine/src/query/plan/prepare_query.h"
#include "core/engine/src/writes/index_build.h"
#include "core/engine/src/writes/row_put.h"
#include "core/engine/tests/support/index_fixture.h"
#include "core/engine/tests/support/row_write_fixture.h"

namespace zorvial::engine::testing {
namespace random_query_test {

// Keeps a plain in-memory copy of each stored row beside the database. `admits` evaluates filters
// on that copy without asking the engine, which gives the test an answer to hold the driver's
// candidates against.
class RandomQueryTest : public RowWriteTest {
 protected:
  // `fields` and `indexes` run in parallel: `field_of` turns a filter's index back into a column
  // by its position, so both must grow together. `rows` is keyed by the entity that `put_entry`
  // returned.
  struct Schema {
    CollectionId collection;
    std::vector<std::string> fields;
    std::vector<IndexId> indexes;  // one per field
    std::map<EntityId, JsonValue> rows;
  };

  // Creates the index and commits, then runs build steps with a commit after each until the
  // descriptor reads Ready. `make_schema` calls this before it puts rows, so the entries the
  // queries later ride come from the row writes.
  IndexId built(IndexRequest request) {
    auto id = create_index(db(), request);
    EXPECT_TRUE(id) << id.error().display();
    commit();
    // The cap of 100 steps ends the loop even if the index never becomes Ready; a failed create
    // skips it altogether.
    for (int step = 0; id && step < 100; ++step) {
      auto done = build_index_step(db(), *id, 256);
      EXPECT_TRUE(done) << done.error().display();
      commit();
      // The failed step is tested first, so the descriptor is read only after a step that
      // succeeded.
      if (!done || read_index_descriptor(db(), *id)->state == IndexState::Ready) break;
    }
    return id ? *id : IndexId{};
  }

  Schema make_schema(int number, std::mt19937_64& random) {
    Schema schema;
    // Gives 2 to 4 fields, each with its own index.
    const int field_count = 2 + static_cast<int>(random() % 3);
    std::vector<LayoutField> layout;
    for (int field = 0; field < field_count; ++field) {
      schema.fields.push_back("f" + std::to_string(field));
      layout.push_back(LayoutField{schema.fields.back(), Kind{Kind::Int}});
    }
    schema.collection = create("s" + std::to_string(number), layout);
    for (const std::string& field : schema.fields) {
      // The schema number keeps names apart, as in `f0_idx_3`, because all schemas of the test
      // live in one database.
      IndexRequest request = scalar_request(
          schema.collection, field + "_idx_" + std::to_string(number), field, Kind{Kind::Int});
      // Drawn per index, so one schema can mix both settings.
      request.per_index_tree = random() % 2 == 0;
      schema.indexes.push_back(built(request));
    }
    const int row_count = 40 + static_cast<int>(random() % 160);
    for (int row = 0; row < row_count; ++row) {
      JsonValue doc = JsonValue::object({});
      for (const std::string& field : schema.fields) {
        // Of 20 rolls, 0 leaves the field out, 1 stores null and the other 18 store a value from 0
        // to 7. Missing and null fields are needed to show that no filter lets them through.
        uint64_t roll = random() % 20;
        if (roll == 0) continue;  // missing
        doc.as_object().insert_or_assign(
            field, roll == 1 ? JsonValue() : JsonValue(int64_t(random() % 8)));
      }
      auto put = put_entry(db(), schema.collection, "k" + std::to_string(row), doc);
      EXPECT_TRUE(put) << put.error().display();
      // Only a row that was really stored enters the copy.
      if (put) schema.rows.emplace(*put, doc);
    }
    commit();
    return schema;
  }

  static ScalarValueBound random_bound(std::mt19937_64& random) {
    // Ranges over -1 to 8, one past the stored values 0 to 7 at either end, so bounds also fall
    // outside the data. Two bounds are drawn independently: a lower 6 with an upper 2 is possible
    // and must match no row.
    const int64_t value = static_cast<int64_t>(random() % 10) - 1;
    switch (random() % 3) {
      case 0:
        return ScalarValueBound::included(ScalarValue::of_int(value));
      case 1:
        return ScalarValueBound::excluded(ScalarValue::of_int(value));
      default:
        return ScalarValueBound::unbounded();
    }
  }

  // The filter's index has to be one of this schema's, since `std::find` would otherwise yield the
  // end position, which is no valid subscript.
  static std::string field_of(const FilterSpec& filter, const Schema& schema) {
    IndexId index = std::get<FilterSpec::Scalar>(filter.data).index;
    return schema.fields[std::find(schema.indexes.begin(), schema.indexes.end(), index) -
                         schema.indexes.begin()];
  }
  // The bracket goes before the number on both sides: included 2 to excluded 7 on f0 reads `f0
  // [2..)7`, and no bounds at all reads `f0 *..*`.
  static std::string bound_text(const ScalarValueBound& bound, const char* open,
                                const char* closed) {
    if (bound.kind == ScalarValueBound::Kind::Unbounded) return "*";
    return (bound.kind == ScalarValueBound::Kind::Included ? closed : open) +
           std::to_string(bound.value.integer);
  }
  // "f1 = 5", "f0 [2..(7": what a failure message says of a filter.
  static std::string describe(const FilterSpec& filter, const Schema& schema) {
    const ScalarFilter& scalar = std::get<FilterSpec::Scalar>(filter.data).filter;
    if (scalar.kind == ScalarFilter::Kind::Eq)
      return field_of(filter, schema) + " = " + std::to_string(scalar.value.integer);
    return field_of(filter, schema) + " " + bound_text(scalar.lower, "(", "[") + ".." +
           bound_text(scalar.upper, ")", "]");
  }
  // Whether the row's field satisfies the filter; a missing or null field satisfies none.
  static bool admits(const FilterSpec& filter, const Schema& schema, const JsonValue& doc) {
    const auto& scalar = std::get<FilterSpec::Scalar>(filter.data);
    const JsonValue* value = doc.find(field_of(filter, schema));
    // Comes before the bounds are looked at, so even a range unbounded on both sides rejects a
    // missing or null field.
    if (value == nullptr || !value->is_integer()) return false;
    const int64_t v = value->as_int();
    if (scalar.filter.kind == ScalarFilter::Kind::Eq) return v == scalar.filter.value.integer;
    auto above = [&](const ScalarValueBound& bound) {
      if (bound.kind == ScalarValueBound::Kind::Unbounded) return true;
      return bound.kind == ScalarValueBound::Kind::Included ? v >= bound.value.integer
                                                            : v > bound.value.integer;
    };
    auto below = [&](const ScalarValueBound& bound) {
      if (bound.kind == ScalarValueBound::Kind::Unbounded) return true;
      return bound.kind == ScalarValueBound::Kind::Included ? v <= bound.value.integer
                                                            : v < bound.value.integer;
    };
    return above(scalar.filter.lower) && below(scalar.filter.upper);
  }
};

TEST_F(RandomQueryTest, DriverCandidatesFilteredOnTheRowsEqualAPlainScan) {
  // The fixed seed repeats the same draws on each run of a build, so the schema and query numbers
  // in a failure message lead back to the case. An added or removed draw changes everything after
  // it.
  std::mt19937_64 random(20261216);
  std::map<CandidateDriverKind, int> drivers;
  for (int schema_number = 0; schema_number < 6; ++schema_number) {
    Schema schema = make_schema(schema_number, random);
    for (int query = 0; query < 60; ++query) {
      std::vector<FilterSpec> filters;
      // One to four filters, all of which must hold. Indexes are drawn with repetition, so two
      // filters may constrain the same field, even contradict each other.
      const int filter_count = 1 + static_cast<int>(random() % 4);
      for (int f = 0; f < filter_count; ++f) {
        IndexId index = schema.indexes[random() % schema.indexes.size()];
        filters.push_back(
            random() % 3 == 0
                ? FilterSpec::scalar(index, ScalarFilter::eq(ScalarValue::of_int(
                                                static_cast<int64_t>(random() % 9))))
                : FilterSpec::scalar(
                      index, ScalarFilter::range(random_bound(random), random_bound(random))));
      }
      QuerySpec spec;
      spec.collection = schema.collection;
      spec.filters = filters;
      // The expected rows ignore order and limit, so a driver that stopped handing out candidates
      // at the limit would fail the comparison.
      if (random() % 3 == 0) {
        spec.order = {OrderSpec::Scalar{schema.indexes[random() % schema.indexes.size()],
                                        static_cast<uint8_t>(random() % 2)}};
        spec.limit = 1 + random() % 20;
      }
      switch (random() % 10) {
        case 0:
          spec.driver = DriverRequest::entities();
          break;
        case 1:
          spec.driver = DriverRequest::filter(random() % filters.size());
          break;
        default:
          break;
      }
      auto prepared = prepare_query(db(), spec);
      ASSERT_TRUE(prepared) << prepared.error().to_error().display();
      // Counts the driver that was chosen, not the one requested.
      ++drivers[prepared->driver.kind()];

      std::set<EntityId> expected;
      for (const auto& [entity, doc] : schema.rows)
        if (std::all_of(filters.begin(), filters.end(),
                        [&](const FilterSpec& filter) { return admits(filter, schema, doc); }))
          expected.insert(entity);

      // The driver's candidates: the entity scan through the cursor loop, a scalar walk
      // through the write pass's walk (the loop's scalar step belongs to a later walk).
      std::vector<EntityId> candidates;
      if (prepared->driver.kind() == CandidateDriverKind::Entities) {
        auto cursor = open_query_driver(*prepared, DriverOpenOptions{});
        ASSERT_TRUE(cursor) << cursor.error().to_error().display();
        BudgetMeter meter(QueryBudget{});
        while (true) {
          auto candidate = cursor->next_candidate(meter);
          ASSERT_TRUE(candidate) << candidate.error().to_error().display();
          if (!*candidate) break;
          candidates.push_back((*candidate)->entity);
        }
      } else {
        // One resume object serves all calls of the loop; a new one per turn would start the walk
        // over.
        CandidateResume resume;
        while (true) {
          auto batch = walk_driver_candidates(*prepared, resume, 37, QueryBudget{});
          ASSERT_TRUE(batch) << batch.error().to_error().display();
          // Appended before `done` is tested, because the last batch can carry candidates too.
          candidates.insert(candidates.end(), batch->candidates.begin(), batch->candidates.end());
          if (batch->done) break;
        }
      }
      std::set<EntityId> found;
      for (EntityId entity : candidates) {
        // Must precede `at`, which throws on an unknown key.
        ASSERT_TRUE(schema.rows.count(entity)) << "a candidate that is no row";
        const JsonValue& doc = schema.rows.at(entity);
        const bool admitted =
            std::all_of(filters.begin(), filters.end(),
                        [&](const FilterSpec& filter) { return admits(filter, schema, doc); });
        if (admitted) {
          // A set would silently swallow a repeated row, so the insert result is checked.
          EXPECT_TRUE(found.insert(entity).second) << "a row met twice";
        }
      }
      std::string described;
      for (const FilterSpec& filter : filters) described += describe(filter, schema) + "; ";
      EXPECT_TRUE(found == expected)
          << described << "schema " << schema_number << ", query " << query << ", driver "
          << prepared->driver.summary().debug_text();
    }
  }
  // The queries reached both walks.
  EXPECT_GT(drivers[CandidateDriverKind::Scalar], 0);
  // `operator[]` yields 0 for a kind that was never counted, so an unreached walk fails here.
  EXPECT_GT(drivers[CandidateDriverKind::Entities], 0);
}

}  // namespace random_query_test
}  // namespace zorvial::engine::testing
