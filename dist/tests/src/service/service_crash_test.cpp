// A writer killed at random points: a child process puts rows one write at a time, in service
// or single mode, and reports each acknowledged put; after the kill every acknowledged row is
// there when the directory is opened again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "core/kernel/src/testing/killed_child.h"
#include "dist/src/service/db.h"
#include "dist/tests/support/service_fixture.h"

namespace zorvial::dist {
namespace service_crash_test {

using namespace testing;

// Runs in the child: puts "r{round}-{n}" for n = 0, 1, ... and writes n after each commit.
[[noreturn]] void child_writer(const std::string& dir, bool service, int round, int ack_fd) {
  auto opened = service ? Db::open_service(dir) : Db::open(dir, engine::StoreConfig{});
  if (!opened) ::_exit(2);
  Db& db = **opened;
  auto existing = db.read([](engine::Database& d) -> DbResult<std::optional<engine::CollectionId>> {
    auto c = engine::resolve_collection(d, "public", "t");
    if (!c) return std::unexpected(DbError(c.error()));
    return *c;
  });
  if (!existing) ::_exit(3);
  engine::CollectionId c = *existing ? **existing : create(db, "t");
  for (uint32_t n = 0;; ++n) {
    if (!put(db, c, "r" + std::to_string(round) + "-" + std::to_string(n), n)) ::_exit(4);
    if (::write(ack_fd, &n, sizeof n) != sizeof n) ::_exit(5);
  }
}

TEST(ServiceCrash, EveryAcknowledgedPutSurvivesAKill) {
  TempDir dir;
  std::mt19937 random(20261215);
  for (int round = 0; round < 8; ++round) {
    bool service = round % 2 == 0;
    SCOPED_TRACE(std::string(service ? "service" : "single") + " round " + std::to_string(round));
    kernel::testing::KilledChild child(
        [&](int ack_fd) { child_writer(dir.path(), service, round, ack_fd); });
    // Once the first put is acknowledged, let it run a random while and kill it wherever it is.
    std::vector<uint32_t> acknowledged;
    auto first = child.next<uint32_t>();
    ASSERT_TRUE(first) << "the child never wrote";
    acknowledged.push_back(*first);
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 300));
    ASSERT_EQ(child.kill_and_reap(), "") << "the child ended by itself";
    while (auto n = child.next<uint32_t>()) acknowledged.push_back(*n);

    auto db = service ? open_service(dir.path()) : open_single(dir.path());
    ASSERT_TRUE(db);
    for (uint32_t key : acknowledged)
      ASSERT_EQ(get(*db, "t", "r" + std::to_string(round) + "-" + std::to_string(key)),
                R"({"n":)" + std::to_string(key) + "}")
          << "acknowledged put " << key << " of " << acknowledged.size();
  }
}

}  // namespace service_crash_test
}  // namespace zorvial::dist
