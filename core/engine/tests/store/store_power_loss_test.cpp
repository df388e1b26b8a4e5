// Power loss at every write of a few transactions and a checkpoint, under every persistence
// model: the reopened store holds every acknowledged commit, nothing later than the commit in
// flight, exactly the contents of one committed state, and a sound tree.
#include <filesystem>
#include <map>
#include <set>

#include "core/engine/tests/support/store_test_util.h"
#include "core/kernel/src/btree/check.h"
#include "core/kernel/src/io/file_pager.h"
#include "core/kernel/src/testing/power_loss.h"

namespace zorvial::engine::testing {
namespace store_power_loss_test {

using kernel::testing::PowerLossLog;
using Model = PowerLossLog::Model;
using Contents = std::map<std::string, std::string>;

constexpr uint64_t kBudget = 65536;  // a small pool, so transactions evict pages before commit

std::string key_of(int n) { return "k" + std::to_string(1000 + n); }
std::string value_of(int n, int round) {
  return std::string(150 + (n * 37 + round * 11) % 400, char('a' + round));
}

// A writer whose data, wal and hint file go through one power-loss log.
struct PowerLossWriter {
  std::shared_ptr<PowerLossLog> log = PowerLossLog::make();
  std::shared_ptr<VirtualPager> vp;
  std::unique_ptr<PageWalStore> store;

  bool open(const std::string& dir, SyncMode sync) {
    auto data = log->wrap("data", *FilePager::open(dir + "/data"));
    auto wal = log->wrap("wal", *FilePager::open(dir + "/wal"));
    auto hint = open_hint_if_present(dir);
    if (!data || !wal || !hint) return false;
    auto pager = VirtualPager::open(*data, *wal, sync, hint->get());
    if (!pager) return false;
    vp = *pager;
    if (!publish_to_readers(*vp, dir, LockFile())) return false;
    auto hint_file = log->wrap("readers.lock", *FilePager::open(dir + "/readers.lock"));
    if (!hint_file) return false;
    vp->set_hint_file(*hint_file);
    auto opened = PageWalStore::open_over(vp, dir, kBudget);
    if (!opened) return false;
    store = std::move(*opened);
    log->mark_durable();
    return true;
  }
};

// The scripted work: four transactions (puts, replacements, removes) and a checkpoint between
// the second and the third. `states` receives the contents after each acknowledged commit.
struct Workload {
  std::vector<Contents> states;  // states[0]: before the work
  bool in_flight = false;        // a commit was running when the work stopped
  Contents flight;               // what that commit would have made durable

  static bool put(PageWalStore& s, Contents& c, const std::string& k, const std::string& v) {
    if (!s.main_put(Bytes(reinterpret_cast<const uint8_t*>(k.data()), k.size()),
                    Bytes(reinterpret_cast<const uint8_t*>(v.data()), v.size())))
      return false;
    c[k] = v;
    return true;
  }
  static bool remove(PageWalStore& s, Contents& c, const std::string& k) {
    if (!s.main_remove(Bytes(reinterpret_cast<const uint8_t*>(k.data()), k.size()))) return false;
    c.erase(k);
    return true;
  }

  // Runs until the first failure (the crash).
  void run(PageWalStore& s, Contents start) {
    states = {start};
    Contents c = start;
    auto commit = [&]() {
      in_flight = true;
      flight = c;
      if (!s.commit()) return false;
      in_flight = false;
      states.push_back(c);
      return true;
    };
    for (int n = 0; n < 60; ++n)
      if (!put(s, c, key_of(n), value_of(n, 1))) return;
    if (!commit()) return;
    for (int n = 0; n < 60; n += 3)
      if (!put(s, c, key_of(n), value_of(n, 2))) return;
    for (int n = 60; n < 70; ++n)
      if (!put(s, c, key_of(n), value_of(n, 2))) return;
    if (!commit()) return;
    if (auto folded = s.checkpoint(); !folded || !*folded) return;
    for (int n = 1; n < 60; n += 4)
      if (!remove(s, c, key_of(n))) return;
    if (!put(s, c, key_of(80), value_of(80, 3))) return;
    if (!commit()) return;
    for (int n = 0; n < 10; ++n)
      if (!put(s, c, key_of(n), value_of(n, 4))) return;
    if (!commit()) return;
  }
};

Contents read_contents(PageWalStore& s, const std::vector<Contents>& states) {
  Contents found;
  std::set<std::string> keys;
  for (const auto& st : states)
    for (const auto& [k, v] : st) keys.insert(k);
  for (const auto& k : keys) {
    auto v = s.main_get(Bytes(reinterpret_cast<const uint8_t*>(k.data()), k.size()));
    EXPECT_TRUE(v) << v.error().display();
    if (v && *v) found[k] = std::string(v->value().begin(), v->value().end());
  }
  return found;
}

void write_files(const std::string& dir, const std::map<std::string, std::vector<uint8_t>>& files) {
  for (const auto& [name, bytes] : files) {
    auto f = FilePager::open(dir + "/" + name);
    ASSERT_TRUE(f);
    ASSERT_TRUE((*f)->set_len(0));
    if (!bytes.empty()) {
      ASSERT_TRUE((*f)->write_at(bytes.data(), bytes.size(), 0));
    }
  }
}

class StorePowerLossTest : public ::testing::TestWithParam<SyncMode> {
 protected:
  // A database holding a first state, closed: every crash run starts from a copy of it.
  void SetUp() override {
    Database db = open_ok(base(), config_with(GetParam(), kBudget));
    Contents c;
    for (int n = 100; n < 130; ++n)
      ASSERT_TRUE(Workload::put(db.store(), c, key_of(n), value_of(n, 0)));
    ASSERT_TRUE(db.store().commit());
    base_contents_ = c;
  }
  std::string base() const { return tmp_.sub("base"); }
  std::string run_dir() const { return tmp_.sub("run"); }

  void fresh_copy() {
    std::filesystem::remove_all(run_dir());
    std::filesystem::copy(base(), run_dir(), std::filesystem::copy_options::recursive);
  }

  // Mutating operations of the whole workload, without a crash.
  uint64_t count_operations() {
    fresh_copy();
    PowerLossWriter w;
    EXPECT_TRUE(w.open(run_dir(), GetParam()));
    Workload work;
    work.run(*w.store, base_contents_);
    EXPECT_EQ(work.states.size(), 5u) << "the workload must run to its end without a crash";
    return w.log->operations();
  }

  TempDir tmp_;
  Contents base_contents_;
};

TEST_P(StorePowerLossTest, EveryWriteEveryModel) {
  const SyncMode sync = GetParam();
  const bool synced = sync != SyncMode::Off;
  // Without syncs nothing orders the files on disk: only models that keep issue order apply.
  std::vector<Model> models = {Model::DropAll, Model::OrderedPrefix, Model::TornLast,
                               Model::KeepAll};
  if (synced) models.push_back(Model::RandomSubset);
  uint64_t total = count_operations();
  ASSERT_GT(total, 20u);
  uint64_t refused = 0, runs = 0;
  for (uint64_t at = 1; at <= total; ++at) {
    for (Model model : models) {
      SCOPED_TRACE("crash at operation " + std::to_string(at) + " of " + std::to_string(total) +
                   ", model " + std::to_string(int(model)));
      fresh_copy();
      Workload work;
      std::map<std::string, std::vector<uint8_t>> files;
      {
        PowerLossWriter w;
        ASSERT_TRUE(w.open(run_dir(), sync));
        w.log->crash_at(at);
        work.run(*w.store, base_contents_);
        ASSERT_TRUE(w.log->crashed());
        files = w.log->crash_state(model, at * 7919 + uint64_t(model));
      }
      write_files(run_dir(), files);
      ++runs;

      auto db = open_database(run_dir(), config_with(sync, kBudget));
      if (!db) {
        // Refusing is allowed only where nothing on disk orders the hint and the log.
        ASSERT_FALSE(synced) << db.error().display();
        ASSERT_EQ(db.error().kind(), Error::Kind::Kernel) << db.error().display();
        ASSERT_EQ(db.error().kernel().kind(), KernelError::Kind::CorruptWal)
            << db.error().display();
        ++refused;
        continue;
      }
      PageWalStore& s = db->store();
      // Page 1 is the checkpoint-only metadata copy, which a power loss may leave torn: the
      // copy choice passes over it. Every other page must verify.
      for (uint32_t p = 0; p < s.pool().extent(); ++p) {
        if (p == 1) continue;
        auto read = s.pool().read(p);
        ASSERT_TRUE(read) << "page " << p << ": " << read.error().display();
      }
      auto report = kernel::check_tree(s.pool(), s.main_root(), kMainTreeId);
      ASSERT_TRUE(report.ok()) << report.problem;
      std::vector<Contents> candidates = work.states;
      candidates.push_back(work.flight);
      Contents found = read_contents(s, candidates);
      size_t acked = work.states.size() - 1;
      size_t oldest = synced ? acked : 0;  // without syncs acknowledged commits may be lost
      bool match = work.in_flight && found == work.flight;
      for (size_t i = oldest; i <= acked; ++i) match = match || found == work.states[i];
      ASSERT_TRUE(match) << "reopened contents are no state from " << oldest
                         << " to the acknowledged " << acked
                         << (work.in_flight ? " or the one in flight" : "");
      // The store goes on: one more commit survives a reopen.
      Contents after = found;
      ASSERT_TRUE(Workload::put(s, after, key_of(999), "after"));
      ASSERT_TRUE(s.commit());
      db = std::unexpected(Error::failed());  // closes the store
      auto again = open_database(run_dir(), config_with(sync, kBudget));
      ASSERT_TRUE(again) << again.error().display();
      ASSERT_EQ(read_contents(again->store(), {after}), after);
    }
  }
  RecordProperty("runs", std::to_string(runs));
  RecordProperty("refused", std::to_string(refused));
}

INSTANTIATE_TEST_SUITE_P(Sync, StorePowerLossTest,
                         ::testing::Values(SyncMode::Normal, SyncMode::Off), [](const auto& info) {
                           return info.param == SyncMode::Normal ? "Normal" : "Off";
                         });

}  // namespace store_power_loss_test
}  // namespace zorvial::engine::testing
