// A model test of row writes over scalar indexes: a seeded random sequence of puts, inserts,
// patches, deletes, commits, rollbacks and reopens over three collections, each step checked
// against an in-memory model of the committed and the pending state.
//
// Collections: "ma" (name: text with a UNIQUE index, n: int with a plain index), "mb" (n: int
// with a plain index, tag: text with an index over lower(tag)), "mc" (v: int, no index). Every
// document may also carry a free member "x". The pools are small so that keys, unique values
// and lower-case forms collide.
//
// The model predicts every outcome: the entity sequence of a success, the refusals that leave
// the writer usable (a key holding U+0000, reserved member, primary key, unknown patch key, a
// value the layout refuses), and the refusals of index maintenance (a unique violation, a text
// too long for an index value), which poison the writer until a rollback or a reopen discards
// the transaction.
// After each step the database must agree with the model on every pool key, on each collection's
// scan, on each index's postings and on the live row counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/external_keys.h"
#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/catalog/collections/restore.h"
#include "core/engine/src/catalog/collections/row_count.h"
#include "core/engine/src/catalog/collections/row_read.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/scalar/index_values.h"
#include "core/engine/src/json/json_text.h"
#include "core/engine/src/writes/row_delete.h"
#include "core/engine/src/writes/row_put.h"
#include "core/engine/tests/support/json_fixture.h"
#include "core/engine/tests/support/store_test_util.h"

namespace zorvial::engine {
namespace rows_model_test {

using testing::json;

kernel::Bytes key_of(const std::string& key) {
  return kernel::Bytes(reinterpret_cast<const uint8_t*>(key.data()), key.size());
}

// ---------------------------------------------------------------------------------------------
// The schema and the value pools.

struct IndexSpec {
  std::string name;
  std::string field;
  Kind kind;
  bool unique = false;
  bool lower = false;  // an index over lower(field)
};

// A pool value of a member; `lower` is its lower-case form when it is a text.
struct PoolValue {
  JsonValue value;
  std::string lower;
};

struct FieldSpec {
  std::string name;
  Kind kind;
  std::vector<PoolValue> pool;
};

struct CollectionSpec {
  std::string name;
  std::vector<FieldSpec> fields;
  std::vector<IndexSpec> indexes;
};

PoolValue text(const std::string& value, const std::string& lower) {
  return {JsonValue(value), lower};
}
PoolValue integer(int64_t value) { return {JsonValue(value), ""}; }

// Texts long enough that a few postings fill a page: the index trees split, so their roots
// move inside transactions that are then committed or discarded. A text index value holds at
// most 1024 bytes: the longest pool texts are one byte over.
const std::string kLongA(1024, 'n'), kLongB = std::string(1023, 'n') + "o";
const std::string kTooLong(1025, 'n');
const std::string kLongUpper(1024, 'L'), kLongLower(1024, 'l');
std::string mixed_case(size_t pairs) {
  std::string out;
  for (size_t i = 0; i < pairs; ++i) out += "lL";
  return out;
}
const std::string kLongMixed = mixed_case(512);
const std::string kTooLongUpper(1025, 'T'), kTooLongLower(1025, 't');

std::vector<CollectionSpec> model_schema() {
  const Kind text_kind{Kind::Text}, int_kind{Kind::Int};
  return {
      {"ma",
       {{"name",
         text_kind,
         {text("ann", ""), text("bob", ""), text("cy", ""), text("Ann", ""),
          text(std::string("a\0b", 3), ""), text(kLongA, ""), text(kLongB, ""),
          text(kTooLong, "")}},
        {"n", int_kind, {integer(0), integer(1), integer(2), integer(-5)}}},
       {{"ma_name", "name", text_kind, true, false}, {"ma_n", "n", int_kind, false, false}}},
      {"mb",
       {{"n", int_kind, {integer(1), integer(2), integer(3)}},
        {"tag",
         text_kind,
         {text("Red", "red"), text("red", "red"), text("RED", "red"), text("Blue", "blue"),
          text("\xC3\x84RGER", "\xC3\xA4rger"), text("\xC3\xA4rger", "\xC3\xA4rger"),
          // Most tags are long and share one lower-case form, so the index tree splits.
          text(kLongUpper, kLongLower), text(kLongLower, kLongLower), text(kLongMixed, kLongLower),
          text(kLongUpper, kLongLower), text(kLongLower, kLongLower), text(kLongMixed, kLongLower),
          text(kLongUpper, kLongLower), text(kLongLower, kLongLower), text(kLongMixed, kLongLower),
          text(kTooLongUpper, kTooLongLower)}}},
       {{"mb_n", "n", int_kind, false, false}, {"mb_tag", "tag", text_kind, false, true}}},
      {"mc", {{"v", int_kind, {integer(1), integer(2)}}}, {}},
  };
}

// External keys: one prefix of another, and the same keys in every collection; "a\0" holds
// U+0000, which every write refuses (a delete finds nothing).
const std::vector<std::string> kKeys = {"a", "ab", std::string("a\0", 2), "b", "k1", "k10", "z"};
// Never written: it must resolve to nothing throughout.
const std::string kUnusedKey = "k";

// Values of the free member "x".
std::vector<JsonValue> free_values() {
  return {JsonValue(true), JsonValue("s"), json(R"({"y":[1,null]})"), JsonValue(1.5),
          JsonValue(int64_t{-7})};
}

// ---------------------------------------------------------------------------------------------
// The model.

struct ModelRow {
  JsonValue document;
  uint64_t sequence = 0;
};

struct ModelCollection {
  std::map<std::string, ModelRow> rows;
  uint64_t next_sequence = 1;
};

using ModelState = std::vector<ModelCollection>;

// The outcome of a call as the test compares it: "seq N", "true"/"false", "ok" or the error.
std::string error_text(const Error& e) {
  if (e.kind() == Error::Kind::Constraint)
    return std::string("Constraint ") + e.sqlstate() + ": " + e.message();
  return e.display();
}

const std::string kFailed = "Failed";
const std::string kBadKey = R"(InvalidInput("external key must contain 1..1024 UTF-8 bytes"))";
const std::string kReserved = R"(InvalidInput("caller supplied managed/reserved field"))";
const std::string kNotAnInteger = R"(InvalidInput("expected signed integer"))";
const std::string kNoEntity = R"(NotFound("entity"))";
const std::string kTextTooLong =
    R"(InvalidInput("scalar Text index value exceeds 1024 UTF-8 bytes"))";

std::string primary_key_violation(const std::string& collection, const std::string& key) {
  return "Constraint 23505: duplicate key value violates the primary key of `" + collection +
         "`: Key (_key)=(" + key + ") already exists";
}

std::string unique_violation(const IndexSpec& index) {
  return "Constraint 23505: duplicate key value violates unique constraint `" + index.name +
         "`: Key (" + index.field + ") already exists";
}

// The value an index takes from a document: the member as it is, or its lower-case form from
// the pool; nothing for an absent or null member (NULL).
std::optional<JsonValue> indexed_value(const CollectionSpec& spec, const IndexSpec& index,
                                       const JsonValue& document) {
  const JsonValue* member = document.find(index.field);
  if (!member || member->kind() == JsonValue::Kind::Null) return std::nullopt;
  if (!index.lower || member->kind() != JsonValue::Kind::String) return *member;
  for (const FieldSpec& field : spec.fields) {
    if (field.name != index.field) continue;
    for (const PoolValue& pooled : field.pool)
      if (pooled.value == *member) return JsonValue(pooled.lower);
  }
  ADD_FAILURE() << "a text outside the pool";
  return std::nullopt;
}

// The longest text a scalar index value may hold, in bytes.
constexpr size_t kMaxIndexedText = 1024;

bool too_long(const std::optional<JsonValue>& value) {
  return value && value->kind() == JsonValue::Kind::String &&
         value->as_string().size() > kMaxIndexedText;
}

std::vector<uint8_t> expected_value_key(const CollectionSpec& spec, const IndexSpec& index,
                                        const JsonValue& document) {
  std::optional<JsonValue> value = indexed_value(spec, index, document);
  auto key = scalar_value_key(index.kind, value ? &*value : nullptr);
  EXPECT_TRUE(key) << key.error().display();
  return key ? *key : std::vector<uint8_t>{};
}

// One generated operation.
struct Op {
  enum class Kind { Put, Insert, Patch, Delete, Commit, Rollback, Reopen, CommitAndReopen };
  Kind kind = Kind::Put;
  size_t collection = 0;
  std::string key;
  JsonValue document;  // the document or the patch
};

// ---------------------------------------------------------------------------------------------
// The test: one seed per instance, a fresh database each.

class RowsModelTest : public ::testing::TestWithParam<uint64_t> {
 protected:
  static constexpr int kSteps = 250;

  void SetUp() override {
    specs_ = model_schema();
    free_ = free_values();
    rng_.seed(GetParam());
    open();
    for (const CollectionSpec& spec : specs_) {
      std::vector<LayoutField> fields;
      for (const FieldSpec& field : spec.fields) fields.push_back({field.name, field.kind});
      auto created = db_->create_collection("public", spec.name, fields, {}, {});
      ASSERT_TRUE(created) << created.error().display();
      ids_.push_back(*created);
      for (const IndexSpec& index : spec.indexes) {
        Result<IndexId> made =
            index.lower ? create_expression_index(*db_, *created, index.name, index.field,
                                                  IndexExpression{IndexExpression::Kind::Lower, ""})
                        : create_index(*db_, scalar_index(*created, index));
        ASSERT_TRUE(made) << index.name << ": " << made.error().display();
      }
    }
    auto committed = flush_allocators(*db_);
    ASSERT_TRUE(committed) << committed.error().display();
    committed_.assign(specs_.size(), ModelCollection{});
    pending_ = committed_;
  }

  static IndexRequest scalar_index(CollectionId collection, const IndexSpec& index) {
    IndexRequest request;
    request.collection = collection;
    request.name = index.name;
    request.field = index.field;
    request.kind = index.kind;
    request.unique = index.unique;
    request.family = IndexFamily::Scalar;
    request.per_index_tree = true;
    return request;
  }

  void open() {
    db_.reset();
    auto opened = open_database(dir_.sub("db"), testing::config_with(SyncMode::Normal));
    ASSERT_TRUE(opened) << opened.error().display();
    db_.emplace(std::move(*opened));
  }

  size_t pick(size_t n) { return static_cast<size_t>(rng_() % n); }
  bool chance(int percent) { return pick(100) < static_cast<size_t>(percent); }

  // A document of the collection: each field absent, null or a pool value; sometimes the free
  // member; rarely a reserved member or an int field holding text.
  JsonValue document(size_t collection, bool patch) {
    JsonValue out = JsonValue::object({});
    for (const FieldSpec& field : specs_[collection].fields) {
      size_t roll = pick(10);
      if (roll < (patch ? 5u : 2u)) continue;
      out.as_object().insert_or_assign(field.name, roll < (patch ? 6u : 4u)
                                                       ? JsonValue()
                                                       : field.pool[pick(field.pool.size())].value);
    }
    if (chance(30)) out.as_object().insert_or_assign("x", free_[pick(free_.size())]);
    if (chance(3)) out.as_object().insert_or_assign(chance(50) ? "_id" : "__z7_key", JsonValue(1));
    if (chance(3)) {
      for (const FieldSpec& field : specs_[collection].fields)
        if (field.kind.code == Kind::Int) out.as_object().insert_or_assign(field.name, "oops");
    }
    return out;
  }

  Op::Kind weighted(std::initializer_list<std::pair<Op::Kind, int>> choices) {
    int total = 0;
    for (const auto& choice : choices) total += choice.second;
    int roll = static_cast<int>(pick(static_cast<size_t>(total)));
    for (const auto& [kind, weight] : choices) {
      if (roll < weight) return kind;
      roll -= weight;
    }
    return choices.begin()->first;
  }

  Op next_op() {
    Op op;
    // The unique index lives in the first collection: it gets half of the operations.
    op.collection = chance(50) ? 0 : 1 + pick(specs_.size() - 1);
    op.key = kKeys[pick(kKeys.size())];
    using K = Op::Kind;
    // A poisoned writer must keep refusing until the transaction is discarded.
    op.kind = poisoned_ ? weighted({{K::Rollback, 35},
                                    {K::Reopen, 10},
                                    {K::Commit, 10},
                                    {K::Put, 15},
                                    {K::Insert, 10},
                                    {K::Patch, 10},
                                    {K::Delete, 10}})
                        : weighted({{K::Put, 28},
                                    {K::Insert, 14},
                                    {K::Patch, 18},
                                    {K::Delete, 14},
                                    {K::Commit, 12},
                                    {K::Rollback, 7},
                                    {K::Reopen, 3},
                                    {K::CommitAndReopen, 4}});
    if (op.kind == Op::Kind::Put || op.kind == Op::Kind::Insert || op.kind == Op::Kind::Patch)
      op.document = document(op.collection, op.kind == Op::Kind::Patch);
    return op;
  }

  // An operation in a line: texts are JSON-quoted, long ones cut short.
  std::string describe(const Op& op) const {
    static const char* kNames[] = {"put",    "insert",   "patch",  "delete",
                                   "commit", "rollback", "reopen", "commit+reopen"};
    auto shortened = [](std::string text) {
      return text.size() <= 160 ? text : text.substr(0, 160) + "...";
    };
    std::string out = kNames[static_cast<int>(op.kind)];
    if (op.kind <= Op::Kind::Delete)
      out += " " + specs_[op.collection].name + " " + to_json_text(JsonValue(op.key));
    if (op.kind <= Op::Kind::Patch) out += " " + shortened(to_json_text(op.document));
    return out;
  }

  // The model's outcome of a row write, applied to the pending state.
  std::string predict_write(const Op& op) {
    if (poisoned_) return kFailed;
    const CollectionSpec& spec = specs_[op.collection];
    ModelCollection& state = pending_[op.collection];
    if (op.kind == Op::Kind::Delete) return state.rows.erase(op.key) ? "true" : "false";

    if (op.key.find('\0') != std::string::npos) return kBadKey;
    for (const char* reserved : {"_id", "__z7_key"})
      if (op.document.find(reserved)) return kReserved;
    auto existing = state.rows.find(op.key);
    if (op.kind == Op::Kind::Insert && existing != state.rows.end())
      return primary_key_violation(spec.name, op.key);
    if (op.kind == Op::Kind::Patch && existing == state.rows.end()) return kNoEntity;
    JsonValue next = op.document;
    if (op.kind == Op::Kind::Patch) {
      next = existing->second.document;
      for (const JsonMember& member : op.document.as_object())
        next.as_object().insert_or_assign(member.name, member.value);
    }
    for (const FieldSpec& field : spec.fields) {
      const JsonValue* value = next.find(field.name);
      if (field.kind.code == Kind::Int && value && value->kind() == JsonValue::Kind::String)
        return kNotAnInteger;
    }
    // Index maintenance, index by index, after the sequence is taken: its refusals poison.
    for (const IndexSpec& index : spec.indexes) {
      if (too_long(indexed_value(spec, index, next))) {
        poisoned_ = true;
        return kTextTooLong;
      }
      if (!index.unique) continue;
      std::vector<uint8_t> value = expected_value_key(spec, index, next);
      if (value == std::vector<uint8_t>{0x00}) continue;
      for (const auto& [key, row] : state.rows) {
        if (key != op.key && expected_value_key(spec, index, row.document) == value) {
          poisoned_ = true;
          return unique_violation(index);
        }
      }
    }
    uint64_t sequence =
        existing != state.rows.end() ? existing->second.sequence : state.next_sequence++;
    state.rows[op.key] = ModelRow{std::move(next), sequence};
    return "seq " + std::to_string(sequence);
  }

  std::string run_write(const Op& op) {
    CollectionId collection = ids_[op.collection];
    auto entity_outcome = [&](const Result<EntityId>& r) {
      if (!r) return error_text(r.error());
      if (r->collection != collection) return std::string("another collection");
      return "seq " + std::to_string(r->sequence);
    };
    switch (op.kind) {
      case Op::Kind::Put:
        return entity_outcome(put_entry(*db_, collection, op.key, op.document));
      case Op::Kind::Insert:
        return entity_outcome(insert_row(*db_, collection, op.key, op.document));
      case Op::Kind::Patch:
        return entity_outcome(patch_row(*db_, collection, op.key, op.document));
      default: {
        auto deleted = delete_row(*db_, collection, key_of(op.key));
        if (!deleted) return error_text(deleted.error());
        return *deleted ? std::string("true") : std::string("false");
      }
    }
  }

  // Runs one operation on both sides; answers a mismatch or "".
  std::string step(const Op& op) {
    switch (op.kind) {
      case Op::Kind::Commit: {
        auto done = flush_allocators(*db_);
        std::string got = done ? "ok" : error_text(done.error());
        std::string want = poisoned_ ? kFailed : "ok";
        if (!poisoned_) committed_ = pending_;
        return got == want ? "" : "commit: got " + got + ", want " + want;
      }
      case Op::Kind::Rollback: {
        auto done = restore_catalog_after_rollback(*db_);
        pending_ = committed_;
        poisoned_ = false;
        return done ? "" : "rollback: " + error_text(done.error());
      }
      case Op::Kind::CommitAndReopen: {
        auto done = flush_allocators(*db_);
        if (!done) return "commit: " + error_text(done.error());
        committed_ = pending_;
        [[fallthrough]];
      }
      case Op::Kind::Reopen:
        open();
        pending_ = committed_;
        poisoned_ = false;
        return db_ ? "" : "reopen failed";
      default: {
        std::string got = run_write(op);
        std::string want = predict_write(op);
        return got == want ? "" : "got " + got + ", want " + want;
      }
    }
  }

  // ------------------------------------------------------------------------------------------
  // Checks of the whole state against the model.

  std::string check() {
    if (poisoned_) return check_poisoned();
    for (size_t c = 0; c < specs_.size(); ++c) {
      for (std::string problem : {check_keys(c), check_scan(c), check_postings(c), check_count(c)})
        if (!problem.empty()) return specs_[c].name + ": " + problem;
    }
    return "";
  }

  // A poisoned writer refuses reads as well as writes.
  std::string check_poisoned() {
    if (!db_->poisoned()) return "the writer is not poisoned";
    auto row = external_key_entity(*db_, ids_[0], key_of(kKeys[0]));
    if (row || row.error().kind() != Error::Kind::Failed) return "a key resolved while poisoned";
    auto scan = open_row_scan(*db_, ids_[0], std::nullopt);
    if (scan || scan.error().kind() != Error::Kind::Failed) return "a scan opened while poisoned";
    return "";
  }

  static std::string shown_row(const std::string& key, uint64_t sequence, const JsonValue& doc) {
    return to_json_text(JsonValue(key)) + "#" + std::to_string(sequence) + "=" + to_json_text(doc);
  }

  std::string check_keys(size_t c) {
    const ModelCollection& state = pending_[c];
    std::vector<std::string> keys = kKeys;
    keys.push_back(kUnusedKey);
    for (const std::string& key : keys) {
      auto row = external_key_entity(*db_, ids_[c], key_of(key));
      if (!row) return "key " + to_json_text(JsonValue(key)) + ": " + error_text(row.error());
      auto want = state.rows.find(key);
      std::string got_text =
          *row ? shown_row((*row)->external_key, (*row)->entity.sequence, (*row)->document)
               : "absent";
      std::string want_text = want == state.rows.end()
                                  ? "absent"
                                  : shown_row(key, want->second.sequence, want->second.document);
      std::string shown_key = to_json_text(JsonValue(key));
      if (got_text != want_text)
        return "key " + shown_key + ": got " + got_text + ", want " + want_text;
      if (*row && (*row)->entity.collection != ids_[c]) return "key " + shown_key + ": collection";
    }
    return "";
  }

  std::string check_scan(size_t c) {
    std::vector<std::pair<uint64_t, std::string>> want;
    for (const auto& [key, row] : pending_[c].rows)
      want.emplace_back(row.sequence, shown_row(key, row.sequence, row.document));
    std::sort(want.begin(), want.end());
    std::string want_text, got_text;
    for (const auto& [sequence, shown] : want) want_text += shown + " ";
    auto scan = open_row_scan(*db_, ids_[c], std::nullopt);
    if (!scan) return "scan: " + error_text(scan.error());
    for (;;) {
      auto row = scan->next();
      if (!row) return "scan: " + error_text(row.error());
      if (!*row) break;
      got_text += shown_row((*row)->external_key, (*row)->entity.sequence, (*row)->document) + " ";
    }
    return got_text == want_text ? "" : "scan: got " + got_text + ", want " + want_text;
  }

  // A posting key in hex, the middle of a long one left out.
  static std::string shown_key(const Key& key) {
    if (key.size() <= 24) return testing::hex(key);
    return testing::hex(Key(key.begin(), key.begin() + 12)) + " ... " +
           testing::hex(Key(key.end() - 8, key.end())) + " (" + std::to_string(key.size()) +
           " bytes)";
  }

  std::string check_postings(size_t c) {
    const CollectionSpec& spec = specs_[c];
    auto descriptors = collection_indexes(*db_, ids_[c]);
    if (!descriptors) return "indexes: " + error_text(descriptors.error());
    if (descriptors->size() != spec.indexes.size()) return "index count";
    for (const IndexSpec& index : spec.indexes) {
      auto d = std::find_if(descriptors->begin(), descriptors->end(),
                            [&](const IndexDescriptor& x) { return x.name == index.name; });
      if (d == descriptors->end() || !d->tree) return index.name + ": no descriptor with a tree";
      std::vector<Key> want;
      for (const auto& [key, row] : pending_[c].rows) {
        std::vector<uint8_t> value = expected_value_key(spec, index, row.document);
        want.push_back(posting_key(d->id, kernel::Bytes(value.data(), value.size()), row.sequence));
      }
      std::sort(want.begin(), want.end());
      Key prefix = index_tag_key(kScalarPostingTag, d->id);
      auto cursor =
          tx_cursor_seek(*db_, TreeSelector(*d->tree), kernel::Bytes(prefix.data(), prefix.size()));
      if (!cursor) return index.name + ": " + error_text(cursor.error());
      std::vector<Key> got;
      for (;;) {
        auto entry = cursor->next();
        if (!entry) return index.name + ": " + error_text(entry.error());
        if (!*entry) break;
        const Key& key = (*entry)->key;
        if (key.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), key.begin()))
          break;
        if (!(*entry)->value.empty()) return index.name + ": a posting with a value";
        got.push_back(key);
      }
      if (got != want) {
        std::ostringstream out;
        out << index.name << ": postings got";
        for (const Key& key : got) out << " [" << shown_key(key) << "]";
        out << ", want";
        for (const Key& key : want) out << " [" << shown_key(key) << "]";
        return out.str();
      }
    }
    return "";
  }

  std::string check_count(size_t c) {
    auto counted = live_row_count(*db_, ids_[c]);
    if (!counted) return "count: " + error_text(counted.error());
    if (!*counted) return "count: not counted";
    if (**counted != pending_[c].rows.size())
      return "count: got " + std::to_string(**counted) + ", want " +
             std::to_string(pending_[c].rows.size());
    return "";
  }

  testing::TempDir dir_;
  std::optional<Database> db_;
  std::vector<CollectionSpec> specs_;
  std::vector<JsonValue> free_;
  std::vector<CollectionId> ids_;
  std::mt19937_64 rng_;
  ModelState committed_, pending_;
  bool poisoned_ = false;
};

TEST_P(RowsModelTest, RowWritesAgreeWithTheModel) {
  std::deque<std::string> recent;  // the last operations, shown with a failure
  auto fail = [&](int at, const std::string& problem) {
    std::string history;
    for (const std::string& line : recent) history += "\n  " + line;
    ADD_FAILURE() << "seed " << GetParam() << " step " << at << ": " << problem
                  << "\nlast operations:" << history;
  };
  for (int at = 0; at < kSteps; ++at) {
    Op op = next_op();
    recent.push_back(std::to_string(at) + ": " + describe(op));
    if (recent.size() > 12) recent.pop_front();
    std::string problem = step(op);
    if (problem.empty()) problem = check();
    if (!problem.empty()) return fail(at, problem);
  }
  // Everything committed survives a last reopen; the open transaction does not.
  open();
  pending_ = committed_;
  poisoned_ = false;
  recent.push_back("final reopen");
  if (std::string problem = check(); !problem.empty()) fail(kSteps, problem);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RowsModelTest, ::testing::Values(1, 2, 3, 4, 5, 6),
                         [](const ::testing::TestParamInfo<uint64_t>& info) {
                           return "seed" + std::to_string(info.param);
                         });

}  // namespace rows_model_test
}  // namespace zorvial::engine
