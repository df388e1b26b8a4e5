// Db: the change feed of service mode: a commit's event offered to every subscriber, and
// the subscribe, unsubscribe and next-change calls.
#include <algorithm>

#include "dist/src/service/db.h"

namespace zorvial::dist {

namespace {

// An id with this bit set is refused before any lookup: 2^63 is refused as not an id, while 2^63 -
// 1 goes on to the lookup.
constexpr uint64_t kHighBit = uint64_t{1} << 63;

const char* const kNotSubscriptionId = "`subscription` is not an id zorvial_subscribe returned";

}  // namespace

// Numbers the event and offers it to each sender entry under subscribers_lock. fetch_add returns
// the old counter, so a counter at 4 gives sequence 5, and a number is used up even when nobody is
// subscribed.
void Db::send_event(ChangeSet set) {
  Service& s = *service_;
  uint64_t sequence = s.change_sequence.fetch_add(1) + 1;
  std::lock_guard lock(s.subscribers_lock);
  std::vector<uint64_t> gone;
  for (auto& [id, channel] : s.senders) {
    // Ids of channels that report Gone are only collected here, because erasing from senders
    // inside the loop would disturb its iteration.
    if (channel->offer(ChangeEvent::from_set(set, sequence)) == ChangeChannel::Offer::Gone)
      gone.push_back(id);
  }
  if (!gone.empty()) {
    std::erase_if(s.senders, [&](const auto& entry) {
      return std::find(gone.begin(), gone.end(), entry.first) != gone.end();
    });
  }
  // WriterGuard::recording reads this count without the lock to decide whether a write records its
  // changes, so it must follow every change to senders.
  s.subscriber_count.store(s.senders.size());
}

// One channel is shared by two lists: senders, where commits offer events, and receivers_, where
// this handle looks it up. The two locks are taken one after the other, never nested.
DbResult<uint64_t> Db::subscribe() {
  ZV_TRY(require_service("zorvial_subscribe"));
  Service& s = *service_;
  auto channel = std::make_shared<ChangeChannel>();
  uint64_t id = s.next_subscriber_id.fetch_add(1);
  {
    std::lock_guard lock(s.subscribers_lock);
    s.senders.emplace_back(id, channel);
    s.subscriber_count.store(s.senders.size());
  }
  std::lock_guard lock(receivers_lock_);
  receivers_.emplace(id, std::move(channel));
  return id;
}

// The result says whether a sender entry was removed, so a second call with the same id returns
// false instead of failing.
DbResult<bool> Db::unsubscribe(uint64_t subscription) {
  ZV_TRY(require_service("zorvial_unsubscribe"));
  if (subscription & kHighBit) return fail(engine::Error::invalid_input(kNotSubscriptionId));
  Service& s = *service_;
  {
    std::lock_guard lock(receivers_lock_);
    auto found = receivers_.find(subscription);
    if (found != receivers_.end()) {
      // A next_change still waiting holds its own shared_ptr, so the channel outlives the erase
      // below.
      found->second->close_receiver();
      receivers_.erase(found);
    }
  }
  std::lock_guard lock(s.subscribers_lock);
  size_t before = s.senders.size();
  std::erase_if(s.senders, [&](const auto& entry) { return entry.first == subscription; });
  s.subscriber_count.store(s.senders.size());
  return s.senders.size() != before;
}

DbResult<std::optional<ChangeEvent>> Db::next_change(uint64_t subscription, uint64_t timeout_ms) {
  ZV_TRY(require_service("zorvial_next_change"));
  if (subscription & kHighBit) return fail(engine::Error::invalid_input(kNotSubscriptionId));
  std::shared_ptr<ChangeChannel> channel = receiver_of(subscription);
  if (!channel)
    return fail(engine::Error::invalid_input("subscription " + std::to_string(subscription) +
                                             " is not open on this handle"));
  // The wait is on this subscription's own channel; no lock of the handle is held.
  if (timeout_ms == 0) return channel->try_receive();
  return channel->receive(deadline_after_ms(std::chrono::steady_clock::now(), timeout_ms));
}

// Hands out a shared copy made under the lock, so callers can use the channel after the lock is
// dropped; an unknown id gives nullptr.
std::shared_ptr<ChangeChannel> Db::receiver_of(uint64_t subscription) {
  std::lock_guard lock(receivers_lock_);
  auto found = receivers_.find(subscription);
  return found == receivers_.end() ? nullptr : found->second;
}

size_t Db::change_waiters(uint64_t subscription) {
  std::shared_ptr<ChangeChannel> channel = receiver_of(subscription);
  return channel ? channel->receivers_waiting() : 0;
}

size_t Db::subscriber_count() const { return service_ ? service_->subscriber_count.load() : 0; }

}  // namespace zorvial::dist
