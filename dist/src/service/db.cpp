// Db and WriterGuard: opening and closing the handle, the read view, the writer's commit with
// its change events and republication, the change feed, the flags and maintenance bodies.
#include "dist/src/service/db.h"

#include <filesystem>
#include <limits>

#include "engine/collections/flush.h"
#include "engine/collections/open.h"
#include "engine/collections/restore.h"
#include "engine/collections/writes/row_put.h"
#include "engine/store/pagewal/virtual_pager.h"

namespace zorvial::dist {

namespace {

// Bit 63 marks an id as impossible: subscribe counts ids up from 1, so unsubscribe and next_change
// refuse such a value as invalid input instead of looking it up.
constexpr uint64_t kHighBit = uint64_t{1} << 63;

const char* const kNotSubscriptionId = "`subscription` is not an id zorvial_subscribe returned";

std::unexpected<DbError> fail(engine::Error e) { return std::unexpected(DbError(std::move(e))); }

// Whole microseconds since `since`, rounded down (1,999 ns gives 1). A zero or negative difference
// answers 0, so the cast to unsigned can't turn it into a huge interval.
uint64_t elapsed_us(std::chrono::steady_clock::time_point since) {
  auto d = std::chrono::steady_clock::now() - since;
  return d.count() <= 0
             ? 0
             : uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
}

// Whether the service writer should fold its WAL now: past half the checkpoint threshold, so
// the fold happens here rather than inside a commit, where the handle's own snapshot would
// make it wait and back off.
bool fold_due(engine::PageWalStore& store) {
  engine::VirtualPager* pager = store.page_wal();
  // Without a page WAL there is nothing to fold, and a poisoned store or one with uncommitted work
  // must not be folded.
  if (!pager || store.poisoned() || store.pending()) return false;
  engine::StateLock st(*pager);
  // The pager's state lock is held, so both lengths belong to the same moment. The log must hold
  // nothing beyond what is published. The test for a non-empty log matters when the threshold is 0
  // or 1: half of it is then 0, which an empty log would reach.
  return st->wal_len == st->published_len && st->wal_len > 0 &&
         st->wal_len >= engine::checkpoint_threshold(*st) / 2;
}

}  // namespace

// ---- WriterGuard

DbResult<WriterGuard> WriterGuard::acquire(Db& db, std::string_view call) {
  if (!db.writer_hold().acquire()) return std::unexpected(Db::held_by_caller(call));
  return WriterGuard(db);
}

// Taking `db_` out of the source leaves it null, which is what the destructor tests, so the writer
// is released once however often the guard is moved.
WriterGuard::WriterGuard(WriterGuard&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      finished_(other.finished_),
      needs_rollback_(other.needs_rollback_),
      changes_(std::move(other.changes_)) {}

// commit and rollback end in release, which nulls `db_`; only a guard dropped without either still
// has work to do here.
WriterGuard::~WriterGuard() {
  if (db_) release();
}

engine::Database& WriterGuard::database() { return db_->writer_database(); }

bool WriterGuard::is_service() const { return db_->is_service(); }

// Asked anew for each record, without subscribers_lock. Someone who subscribes halfway through a
// write therefore gets an event holding only what was recorded from then on.
bool WriterGuard::recording() const {
  return db_->is_service() && db_->service_->subscriber_count.load() > 0;
}

// Combines the guard's own mark with the poison flags of the database and its store; any one of
// them is enough to make commit refuse.
bool WriterGuard::needs_rollback() {
  engine::Database& d = database();
  return needs_rollback_ || d.poisoned() || d.store().poisoned();
}

DbResult<void> WriterGuard::commit() && {
  // Set before anything can fail: each failing path below restores the catalog itself, and release
  // would otherwise do it a second time.
  finished_ = true;
  if (needs_rollback()) {
    // What the failed operation wrote must not become durable with the rest.
    changes_.clear();
    (void)engine::restore_catalog_after_rollback(database());
    release();
    return std::unexpected(
        DbError::refused("commit",
                         "an operation of this write failed after it had changed the database, so "
                         "the write must be rolled back; it was rolled back and nothing of it was "
                         "committed"));
  }
  // This is the step that makes the write durable. Nothing before it may tell a subscriber or a
  // reader about the write, and after it the write can no longer be refused.
  auto flushed = engine::flush_allocators(database());
  if (!flushed) {
    // Back to the last durable state, whether or not anyone listens.
    changes_.clear();
    (void)engine::restore_catalog_after_rollback(database());
    release();
    return std::unexpected(DbError(std::move(flushed).error()));
  }
  if (db_->is_service()) {
    // Runs while the writer is still held, so sequence numbers follow the order of commits. A
    // write that recorded nothing sends no event and uses up no number.
    if (changes_.pending) db_->send_event(std::exchange(changes_, ChangeSet{}));
    changes_.clear();
    db_->republish_after_commit();
  }
  release();
  return {};
}

DbResult<void> WriterGuard::rollback() && {
  finished_ = true;
  changes_.clear();
  // The result is kept until after release, so a failed restore is still reported but never leaves
  // the writer held.
  auto restored = engine::restore_catalog_after_rollback(database());
  release();
  if (!restored) return std::unexpected(DbError(std::move(restored).error()));
  return {};
}

// REQUIRES: `db_` is not null. The restore has to come before the exchange below, because
// database() reaches the writer through `db_`.
void WriterGuard::release() {
  if (!finished_) {
    changes_.clear();
    (void)engine::restore_catalog_after_rollback(database());
    finished_ = true;
  }
  Db* db = std::exchange(db_, nullptr);
  db->writer_hold().release();
}

void record_key_change(WriterGuard& guard, engine::CollectionId collection, std::string_view key,
                       ChangeKind kind) {
  // The inner call picks the overload that takes a ChangeSet. Without a subscriber the key is not
  // even copied.
  if (guard.recording()) record_key_change(guard.changes(), collection, key, kind);
}

void record_edge_type_change(WriterGuard& guard, engine::EdgeTypeId edge_type) {
  if (guard.recording()) record_edge_type(guard.changes(), edge_type);
}

void record_statement_rows(WriterGuard& guard, uint64_t rows) {
  if (guard.recording()) record_statement_rows(guard.changes(), rows);
}

DbResult<engine::EntityId> put_and_record(WriterGuard& guard, engine::CollectionId collection,
                                          std::string_view key, const engine::JsonValue& document) {
  engine::Database& database = guard.database();
  // Taken before the put so that a failure can be told apart: one that newly poisoned the database
  // had begun to write, while one that left it as it was does not by itself stop the caller from
  // committing the rest.
  bool was_poisoned = database.poisoned();
  auto put = engine::put_entry(database, collection, key, document);
  if (!put) {
    // The guard's mark is never reset, so commit keeps refusing even if the database's own flag is
    // cleared later in the write.
    if (!was_poisoned && database.poisoned()) guard.mark_failed_after_write();
    return std::unexpected(DbError(std::move(put).error()));
  }
  record_key_change(guard, collection, key, ChangeKind::Put);
  return *put;
}

// ---- Db: open and close

DbResult<std::unique_ptr<Db>> Db::open(std::string path, const engine::StoreConfig& config) {
  auto database = engine::open_database(path, config);
  if (!database) return fail(std::move(database).error());
  // The constructor is private, which rules out make_unique. `path` is moved only now because
  // open_database above still needed it.
  std::unique_ptr<Db> db(new Db(std::move(path)));
  db->sql_.emplace(std::move(*database));
  return db;
}

DbResult<std::unique_ptr<Db>> Db::open_service(std::string path) {
  engine::StoreConfig defaults;
  {
    // Recovery open: creates a missing database or replays a crashed writer's log, exactly as
    // a single-mode open; closed again at once, nothing checkpointed.
    auto recovery = engine::open_database(path, defaults);
    if (!recovery) return fail(std::move(recovery).error());
  }
  std::error_code ec;
  // The error_code overloads don't throw; a path that can't be examined counts as absent. The test
  // follows the recovery open, which may itself have created the files.
  if (std::filesystem::exists(path + "/data", ec) &&
      !std::filesystem::exists(path + "/writer.lock", ec))
    return fail(
        engine::Error::unsupported("not a V2 page-WAL typed-collection database (no writer.lock)"));
  auto writer = engine::open_database(path, defaults);
  if (!writer) return fail(std::move(writer).error());
  // The first snapshot takes generation 1, which is why Service starts its counter for the next
  // one at 2.
  auto first = engine::open_snapshot_reader(path, defaults, 1);
  if (!first) return fail(std::move(first).error());

  // Every step that can return an error is behind us, so a failed open never builds a half-filled
  // handle for ~Db to close.
  std::unique_ptr<Db> db(new Db(path));
  auto service = std::make_unique<Service>();
  service->dir = path;
  service->config = defaults;
  service->writer.emplace(std::move(*writer));
  service->readers = std::move(*first);
  service->last_refresh = std::chrono::steady_clock::now();
  db->service_ = std::move(service);
  return db;
}

Db::~Db() {
  {
    std::lock_guard lock(receivers_lock_);
    for (auto& [id, channel] : receivers_) channel->close_receiver();
    receivers_.clear();
  }
  if (!service_) {
    // Uncommitted work is discarded before the database is destroyed. The error is dropped, since
    // a destructor has nobody to report it to.
    if (sql_) (void)engine::restore_catalog_after_rollback(*sql_);
    sql_.reset();
    return;
  }
  Service& s = *service_;
  if (s.writer_lock.acquire()) {
    (void)engine::restore_catalog_after_rollback(*s.writer);
    s.writer_lock.release();
  }
  {
    std::unique_lock lock(s.readers_lock);
    // The handle's own snapshot goes before the writer does.
    s.readers.reset();
  }
  s.writer.reset();
  std::lock_guard lock(s.subscribers_lock);
  for (auto& [id, channel] : s.senders) channel->close_receiver();
  s.senders.clear();
}

// Lets WriterGuard work the same way in both modes: it asks for the hold and the database here and
// never needs to know which members stand behind them.
WriterHold& Db::writer_hold() { return service_ ? service_->writer_lock : handle_lock_; }

engine::Database& Db::writer_database() { return service_ ? *service_->writer : *sql_; }

DbError Db::held_by_caller(std::string_view call) {
  return DbError::refused(std::string(call),
                          "this thread already holds the handle's writer in an open "
                          "transaction; commit or roll it back first");
}

DbResult<void> Db::require_service(std::string_view call) const {
  if (!service_) return std::unexpected(DbError::refused(std::string(call), kSingleModeReason));
  return {};
}

// ---- Db: reader state

DbResult<std::shared_ptr<ReaderState>> Db::enter() {
  ZV_TRY(require_service("enter"));
  Service& s = *service_;
  // Kept rather than returned at once: if an older snapshot is still in place, the read is
  // answered from it and the failure shows only in refresh_failures.
  std::optional<engine::Error> failure;
  // Held to the end of the call, so readers arriving together queue here; the first one refreshes
  // and the rest find `stale` already false.
  std::lock_guard refresh(s.refresh_lock);
  bool missing;
  {
    // The shared lock covers only this look. The refresh below takes the same mutex exclusively,
    // and would deadlock if this thread still held it.
    std::shared_lock lock(s.readers_lock);
    missing = !s.readers;
  }
  // A missing snapshot is replaced whatever the interval says. A stale one waits until it is due;
  // with an interval of 0 it is due at once.
  if (missing || (s.stale && elapsed_us(s.last_refresh) >= s.refresh_interval_us)) {
    auto refreshed = refresh_readers_locked(false);
    if (!refreshed) failure = std::move(refreshed).error();
  }
  std::shared_lock lock(s.readers_lock);
  // The returned copy keeps this snapshot alive after a later refresh replaces it, and raises the
  // use count that stops refresh_readers_locked from folding.
  if (s.readers) return s.readers;
  return fail(failure ? std::move(*failure) : engine::Error::failed());
}

// REQUIRES: refresh_lock held, and with `fold` the writer too, since folding works on the writer's
// store.
engine::Result<void> Db::refresh_readers_locked(bool fold) {
  Service& s = *service_;
  if (fold && fold_due(s.writer->store())) {
    // New copies of `readers` are made under the shared side of this lock, so a count of 1 can't
    // grow while the fold runs.
    std::unique_lock lock(s.readers_lock);
    // Only when no read call of this process still holds the handle's snapshot; other
    // processes' readers make the checkpoint itself skip.
    if (s.readers.use_count() == 1) {
      // Our own snapshot must go first, or it would itself hold the log against the checkpoint. If
      // admitting the next one then fails, `readers` stays empty and the next enter tries again at
      // once.
      s.readers.reset();
      (void)s.writer->store().checkpoint();
    }
  }
  auto admitted = engine::open_snapshot_reader(s.dir, s.config, s.reader_generation);
  if (!admitted) {
    // `stale`, `last_refresh` and the generation stay as they were, so a later enter or commit
    // repeats the attempt with the same number.
    s.refresh_failures.fetch_add(1);
    return std::unexpected(std::move(admitted).error());
  }
  {
    std::unique_lock lock(s.readers_lock);
    s.readers = std::move(*admitted);
  }
  // Counts successes only and names the next snapshot: after the open it is 2, the first refresh
  // admits generation 2 and leaves 3.
  s.reader_generation += 1;
  s.last_refresh = std::chrono::steady_clock::now();
  s.stale = false;
  return {};
}

void Db::republish_after_commit() {
  Service& s = *service_;
  std::lock_guard refresh(s.refresh_lock);
  // Set before the interval is tested, so a refresh that is skipped or fails is left to a later
  // call. With an interval of 5,000 us and a refresh 2,000 us ago, this commit only marks the
  // snapshot; a read 3,000 us later replaces it.
  s.stale = true;
  if (elapsed_us(s.last_refresh) >= s.refresh_interval_us) (void)refresh_readers_locked(true);
}

// Ignores both `stale` and the interval. It passes false for the fold because the writer is not
// held here. In single mode there is no snapshot to admit, so it succeeds without doing anything.
DbResult<void> Db::publish() {
  if (!service_) return {};
  std::lock_guard refresh(service_->refresh_lock);
  auto refreshed = refresh_readers_locked(false);
  if (!refreshed) return fail(std::move(refreshed).error());
  return {};
}

uint64_t Db::reader_generation() {
  // The counter is a plain integer guarded by refresh_lock, so this call waits for a running
  // refresh; refresh_failures is atomic and does not.
  if (!service_) return 0;
  std::lock_guard refresh(service_->refresh_lock);
  return service_->reader_generation;
}

uint64_t Db::refresh_failures() const { return service_ ? service_->refresh_failures.load() : 0; }

// ---- Db: change events and the feed

void Db::send_event(ChangeSet set) {
  Service& s = *service_;
  // fetch_add answers the old value, so the first event is number 1. All subscribers get the same
  // number for one commit.
  uint64_t sequence = s.change_sequence.fetch_add(1) + 1;
  std::lock_guard lock(s.subscribers_lock);
  std::vector<uint64_t> gone;
  for (auto& [id, channel] : s.senders) {
    // Only Gone is acted on. A subscriber whose channel is Full stays registered but misses this
    // event, which it can notice from a gap in the sequence, such as 7 followed by 9.
    if (channel->offer(ChangeEvent::from_set(set, sequence)) == ChangeChannel::Offer::Gone)
      gone.push_back(id);
  }
  if (!gone.empty()) {
    // Done after the loop, because erasing from the vector while walking it would invalidate the
    // iterators.
    std::erase_if(s.senders, [&](const auto& entry) {
      return std::find(gone.begin(), gone.end(), entry.first) != gone.end();
    });
  }
  // Stored while subscribers_lock is held, so the count that recording() reads without a lock
  // follows the list.
  s.subscriber_count.store(s.senders.size());
}

DbResult<uint64_t> Db::subscribe() {
  ZV_TRY(require_service("zorvial_subscribe"));
  Service& s = *service_;
  auto channel = std::make_shared<ChangeChannel>();
  uint64_t id = s.next_subscriber_id.fetch_add(1);
  {
    // The two locks are taken one after the other, never together. An event committed between the
    // two steps is not lost: it waits in the channel that both sides share.
    std::lock_guard lock(s.subscribers_lock);
    s.senders.emplace_back(id, channel);
    s.subscriber_count.store(s.senders.size());
  }
  std::lock_guard lock(receivers_lock_);
  receivers_.emplace(id, std::move(channel));
  return id;
}

DbResult<bool> Db::unsubscribe(uint64_t subscription) {
  ZV_TRY(require_service("zorvial_unsubscribe"));
  if (subscription & kHighBit) return fail(engine::Error::invalid_input(kNotSubscriptionId));
  Service& s = *service_;
  {
    std::lock_guard lock(receivers_lock_);
    auto found = receivers_.find(subscription);
    if (found != receivers_.end()) {
      // Wakes a thread waiting in next_change, which holds its own reference to the channel, so
      // erasing the entry doesn't destroy it under that thread.
      found->second->close_receiver();
      receivers_.erase(found);
    }
  }
  std::lock_guard lock(s.subscribers_lock);
  size_t before = s.senders.size();
  std::erase_if(s.senders, [&](const auto& entry) { return entry.first == subscription; });
  s.subscriber_count.store(s.senders.size());
  // An unknown or already removed id is no error; it answers false.
  return s.senders.size() != before;
}

DbResult<std::optional<ChangeEvent>> Db::next_change(uint64_t subscription, uint64_t timeout_ms) {
  ZV_TRY(require_service("zorvial_next_change"));
  if (subscription & kHighBit) return fail(engine::Error::invalid_input(kNotSubscriptionId));
  std::shared_ptr<ChangeChannel> channel;
  {
    std::lock_guard lock(receivers_lock_);
    auto found = receivers_.find(subscription);
    // Copying the pointer lets the lock go before the wait, while the channel stays alive even if
    // another thread unsubscribes meanwhile.
    if (found != receivers_.end()) channel = found->second;
  }
  if (!channel)
    return fail(engine::Error::invalid_input("subscription " + std::to_string(subscription) +
                                             " is not open on this handle"));
  // The wait is on this subscription's own channel; no lock of the handle is held.
  if (timeout_ms == 0) return channel->try_receive();
  return channel->receive(deadline_after_ms(std::chrono::steady_clock::now(), timeout_ms));
}

size_t Db::subscriber_count() const { return service_ ? service_->subscriber_count.load() : 0; }

// ---- Db: statement timeout and interrupt

DbResult<void> Db::set_statement_timeout_ms(uint64_t ms) {
  ZV_TRY(require_service("zorvial_statement_timeout_ms"));
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  // Saturates instead of wrapping: from 18,446,744,073,709,552 ms on, the product would no longer
  // fit in 64 bits. A value of 0 turns the timeout off, as statement_deadline shows.
  service_->statement_timeout_us.store(ms > kMax / 1000 ? kMax : ms * 1000);
  return {};
}

DbResult<void> Db::cancel() {
  ZV_TRY(require_service("zorvial_cancel"));
  // Takes no lock, so another thread can call it while a statement holds the writer. The flag
  // stays set until clear_interrupt takes it back.
  service_->interrupt->store(true);
  return {};
}

DbResult<bool> Db::clear_interrupt() {
  ZV_TRY(require_service("zorvial_clear_interrupt"));
  // Reading and clearing are one atomic step, so a cancel that arrives at the same time is either
  // reported here or still set afterwards.
  return service_->interrupt->exchange(false);
}

uint64_t Db::statement_timeout_us() const {
  return service_ ? service_->statement_timeout_us.load() : 0;
}

std::optional<std::chrono::steady_clock::time_point> Db::statement_deadline() const {
  // Read once, so a change made by another thread can't fall between the test for 0 and the
  // calculation.
  uint64_t us = statement_timeout_us();
  if (us == 0) return std::nullopt;
  return deadline_after_us(std::chrono::steady_clock::now(), us);
}

std::shared_ptr<std::atomic<bool>> Db::interrupt_flag() const { return service_->interrupt; }

// ---- Db: maintenance

DbResult<int> Db::checkpoint() {
  if (service_) return 0;
  if (!handle_lock_.acquire()) return std::unexpected(held_by_caller("zorvial_checkpoint"));
  // Gives the hold back on every return below, including the failing ones.
  struct Release {
    WriterHold& hold;
    ~Release() { hold.release(); }
  } release{handle_lock_};
  engine::Database& database = *sql_;
  // Work a host may still roll back is never committed here.
  if (database.pending_writes() || database.store().pending())
    return fail(engine::Error::invalid_input("checkpoint requires commit"));
  auto flushed = engine::flush_allocators(database);
  if (!flushed) return fail(std::move(flushed).error());
  engine::PageWalStore& store = database.store();
  // Tested again because the flush has run since the first test; the fold must start with nothing
  // uncommitted.
  if (store.pending()) return fail(engine::Error::invalid_input("checkpoint requires commit"));
  std::optional<kernel::KernelError> refused;
  if (store.poisoned()) {
    refused = kernel::KernelError::store_poisoned();
  } else if (!store.page_wal()) {
    refused = kernel::KernelError::read_only();
  }
  if (refused) {
    // Marks the database as well as reporting the error, so a later commit is refused by
    // needs_rollback until the writer has been restored.
    database.set_poisoned();
    return fail(engine::Error::from_kernel(std::move(*refused)));
  }
  auto folded = store.checkpoint();
  if (!folded) {
    // After a failed fold both flags are set, so the next checkpoint stops at the poisoned test
    // above instead of trying to fold again.
    store.poison();
    database.set_poisoned();
    return fail(engine::Error::from_kernel(std::move(folded).error()));
  }
  return *folded ? 1 : 0;
}

DbResult<engine::JsonValue> Db::storage() {
  // Goes through read, so in service mode the sizes come from the entered snapshot's database and
  // the call doesn't wait for the writer.
  return read(
      [](engine::Database& database) -> DbResult<engine::JsonValue> {
        auto stats = engine::storage_stats(database);
        if (!stats) return fail(std::move(stats).error());
        // Tests for overflow without causing one. In 8-bit terms, 200 + 100 is caught because 200
        // > 255 - 100, and the total becomes 255 rather than 44.
        uint64_t total = stats->data_bytes > std::numeric_limits<uint64_t>::max() - stats->wal_bytes
                             ? std::numeric_limits<uint64_t>::max()
                             : stats->data_bytes + stats->wal_bytes;
        return engine::JsonValue::object({{"data_bytes", stats->data_bytes},
                                          {"total_bytes", total},
                                          {"wal_bytes", stats->wal_bytes}});
      },
      "zorvial_storage");
}

}  // namespace zorvial::dist
