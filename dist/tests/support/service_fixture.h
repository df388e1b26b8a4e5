// Verbs shared by the service tests: a private directory, a handle with one collection,
// puts and reads by key, waiting on a condition, the WAL's size, and a reader of another
// process.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "core/engine/src/catalog/collections/external_keys.h"
#include "core/engine/src/catalog/collections/names.h"
#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/json/json_text.h"
#include "core/kernel/src/testing/temp_dir.h"
#include "dist/src/service/db.h"

namespace zorvial::dist::testing {

using kernel::testing::TempDir;

inline std::string message_of(const DbError& e) {
  if (auto* engine = std::get_if<engine::Error>(&e.payload())) return engine->display();
  if (auto* refused = std::get_if<Refused>(&e.payload()))
    return refused->call + " refused: " + refused->reason;
  return "other DbError";
}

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

inline engine::CollectionId create(Db& db, const std::string& name) {
  auto id = db.write([&](WriterGuard& g) -> DbResult<engine::CollectionId> {
    auto made = g.database().create_collection("public", name, {}, {}, {});
    if (!made) return std::unexpected(DbError(made.error()));
    return *made;
  });
  if (!id) ADD_FAILURE() << message_of(id.error());
  return id ? *id : engine::CollectionId{};
}

inline engine::JsonValue doc(int64_t n) { return engine::JsonValue::object({{"n", n}}); }

// Puts one row in its own write.
inline DbResult<engine::EntityId> put(Db& db, engine::CollectionId c, const std::string& key,
                                      int64_t n = 1) {
  return db.write([&](WriterGuard& g) { return put_and_record(g, c, key, doc(n)); });
}

// Puts the row {"s": text} in its own write.
inline DbResult<engine::EntityId> put_text(Db& db, engine::CollectionId c, const std::string& key,
                                           std::string_view text) {
  return db.write([&](WriterGuard& g) {
    return put_and_record(g, c, key, engine::JsonValue::object({{"s", text}}));
  });
}

// The document stored under `key` in collection `name` as JSON text, or "absent".
inline std::string get(Db& db, const std::string& name, const std::string& key) {
  auto r = db.read([&](engine::Database& d) -> DbResult<std::string> {
    auto c = engine::resolve_collection(d, "public", name);
    if (!c) return std::unexpected(DbError(c.error()));
    if (!*c) return std::string("absent");
    auto row = engine::external_key_entity(
        d, **c, kernel::Bytes(reinterpret_cast<const uint8_t*>(key.data()), key.size()));
    if (!row) return std::unexpected(DbError(row.error()));
    if (!*row) return std::string("absent");
    return engine::to_json_text((*row)->document);
  });
  if (!r) return "error: " + message_of(r.error());
  return *r;
}

// Waits until `condition` holds, yielding between looks: how a test knows another thread has
// reached its wait before it checks what that wait holds up. False after a minute (the
// condition never came), so a broken test fails rather than hangs.
template <class F>
bool wait_until(F condition) {
  auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::yield();
  }
  return true;
}

// A service handle on a private directory, with collection "t" holding the row "first".
struct ServiceHandle {
  ServiceHandle() { EXPECT_TRUE(put(*db, c, "first")); }
  TempDir dir;
  std::unique_ptr<Db> db = open_service(dir.path());
  engine::CollectionId c = create(*db, "t");
};

inline uint64_t wal_size(const std::string& dir) {
  return std::filesystem::file_size(dir + "/wal");
}

// A child process that admits a snapshot of the database in `dir` and holds it, with its
// reader slot, until release() or the end of the scope. admitted() tells whether it got one.
class OtherProcessReader {
 public:
  explicit OtherProcessReader(const std::string& dir) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(release_), 0);
    child_ = ::fork();
    EXPECT_GE(child_, 0);
    if (child_ == 0) {
      ::close(ready[0]);
      ::close(release_[1]);
      auto reader = engine::open_snapshot_reader(dir, engine::StoreConfig{}, 99);
      char ok = reader ? 1 : 0;
      (void)!::write(ready[1], &ok, 1);
      char byte;
      (void)!::read(release_[0], &byte, 1);  // until the parent closes its end
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release_[0]);
    char ok = 0;
    EXPECT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    admitted_ = ok == 1;
  }
  ~OtherProcessReader() { release(); }
  bool admitted() const { return admitted_; }
  // Ends the child; its snapshot and slot are gone when this returns.
  void release() {
    if (child_ <= 0) return;
    ::close(release_[1]);
    int status = 0;
    EXPECT_EQ(::waitpid(child_, &status, 0), child_);
    child_ = 0;
  }

 private:
  pid_t child_ = 0;
  int release_[2] = {-1, -1};
  bool admitted_ = false;
};

}  // namespace zorvial::dist::testing
