// Verbs shared by the service tests: a private directory, a handle with one collection,
// puts and reads by key.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "dist/src/service/db.h"
#include "engine/collections/external_keys.h"
#include "engine/collections/names.h"
#include "engine/lib/json_text.h"
#include "kernel/testing/temp_dir.h"

namespace zorvial::dist::testing {

using kernel::testing::TempDir;

// Tries the engine error first, then a refusal; a payload of any other kind gives fixed text, so a
// failure still prints something.
inline std::string message_of(const DbError& e) {
  if (auto* engine = std::get_if<engine::Error>(&e.payload())) return engine->display();
  if (auto* refused = std::get_if<Refused>(&e.payload()))
    return refused->call + " refused: " + refused->reason;
  return "other DbError";
}

// A failed open is recorded without ending the test and gives null, so the caller must check the
// handle before using it.
inline std::unique_ptr<Db> open_single(const std::string& dir) {
  auto db = Db::open(dir, engine::StoreConfig{});
  if (!db) ADD_FAILURE() << message_of(db.error());
  return db ? std::move(*db) : nullptr;
}

inline std::unique_ptr<Db> open_service(const std::string& dir) {
  auto db = Db::open_service(dir);
  if (!db) ADD_FAILURE() << message_of(db.error());
  return db ? std::move(*db) : nullptr;
}

// Makes the collection in the `public` schema in a write of its own. A failure is recorded but the
// caller runs on with a default id.
inline engine::CollectionId create(Db& db, const std::string& name) {
  auto id = db.write([&](WriterGuard& g) -> DbResult<engine::CollectionId> {
    auto made = g.database().create_collection("public", name, {}, {}, {});
    if (!made) return std::unexpected(DbError(made.error()));
    return *made;
  });
  if (!id) ADD_FAILURE() << message_of(id.error());
  return id ? *id : engine::CollectionId{};
}

// The shape `get` reads back as text: `doc(7)` is stored and read as {"n":7}.
inline engine::JsonValue doc(int64_t n) { return engine::JsonValue::object({{"n", n}}); }

// Puts one row in its own write.
inline DbResult<engine::EntityId> put(Db& db, engine::CollectionId c, const std::string& key,
                                      int64_t n = 1) {
  return db.write([&](WriterGuard& g) { return put_and_record(g, c, key, doc(n)); });
}

// The document stored under `key` in collection `name` as JSON text, or "absent".
inline std::string get(Db& db, const std::string& name, const std::string& key) {
  // A missing collection and a missing key both read as "absent". A failed read gives text
  // starting with "error: ", so a comparison fails with the reason in view.
  auto r = db.read([&](engine::Database& d) -> DbResult<std::string> {
    auto c = engine::resolve_collection(d, "public", name);
    if (!c) return std::unexpected(DbError(c.error()));
    if (!*c) return std::string("absent");
    // The key's bytes go in without a terminator, by pointer and length.
    auto row = engine::external_key_entity(
        d, **c, kernel::Bytes(reinterpret_cast<const uint8_t*>(key.data()), key.size()));
    if (!row) return std::unexpected(DbError(row.error()));
    if (!*row) return std::string("absent");
    return engine::to_json_text((*row)->document);
  });
  if (!r) return "error: " + message_of(r.error());
  return *r;
}

}  // namespace zorvial::dist::testing
