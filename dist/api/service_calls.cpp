// The exported calls of service mode: the statement timeout and the interrupt flag, the
// change feed, and the maintenance calls (checkpoint, storage) of both modes.
//
// The timeout and flag calls take no lock of the handle. A wait in zorvial_next_change is on
// its own subscription's channel, so it holds up no other call.
#include <cstdint>
#include <limits>

#include "dist/api/handle.h"

namespace zorvial::dist {
namespace {

constexpr uint64_t kNoSubscription = std::numeric_limits<uint64_t>::max();

// The change feed's own refusals of an id are fixed messages (code 5), not an engine error's
// rendering.
template <class R>
R fail_feed(R failure, const DbError& error) {
  if (const auto* e = std::get_if<engine::Error>(&error.payload());
      e != nullptr && e->kind() == engine::Error::Kind::InvalidInput) {
    return fail_with(failure, e->message(), Code::kInvalid);
  }
  return fail_with(failure, error);
}

}  // namespace
}  // namespace zorvial::dist

using namespace zorvial::dist;  // NOLINT: the exported calls are thin frames over the library

extern "C" {

int32_t zorvial_statement_timeout_ms(zorvial_db* db, uint64_t ms) {
  return with_db<int32_t>(-1, db, [&](Db& d) -> int32_t {
    auto set = d.set_statement_timeout_ms(ms);
    if (!set) return fail_with(-1, set.error());
    return 0;
  });
}

int32_t zorvial_cancel(zorvial_db* db) {
  return with_db<int32_t>(-1, db, [&](Db& d) -> int32_t {
    auto set = d.cancel();
    if (!set) return fail_with(-1, set.error());
    return 0;
  });
}

int32_t zorvial_clear_interrupt(zorvial_db* db) {
  return with_db<int32_t>(-1, db, [&](Db& d) -> int32_t {
    auto was_set = d.clear_interrupt();
    if (!was_set) return fail_with(-1, was_set.error());
    return *was_set ? 1 : 0;
  });
}

uint64_t zorvial_subscribe(zorvial_db* db) {
  return with_db<uint64_t>(kNoSubscription, db, [&](Db& d) -> uint64_t {
    auto id = d.subscribe();
    if (!id) return fail_with(kNoSubscription, id.error());
    return *id;
  });
}

int32_t zorvial_unsubscribe(zorvial_db* db, uint64_t subscription) {
  return with_db<int32_t>(-1, db, [&](Db& d) -> int32_t {
    auto removed = d.unsubscribe(subscription);
    if (!removed) return fail_feed(-1, removed.error());
    return *removed ? 1 : 0;
  });
}

char* zorvial_next_change(zorvial_db* db, uint64_t subscription, uint64_t timeout_ms) {
  return with_db<char*>(nullptr, db, [&](Db& d) -> char* {
    auto event = d.next_change(subscription, timeout_ms);
    if (!event) return fail_feed<char*>(nullptr, event.error());
    if (!*event) return nullptr;  // no event in time: an answer, code 0
    return answer_json_text((*event)->to_json());
  });
}

int32_t zorvial_publish(zorvial_db* db) {
  return with_db<int32_t>(-1, db, [&](Db& d) -> int32_t {
    auto published = d.publish();
    if (!published) return fail_with(-1, published.error());
    return 0;
  });
}

int32_t zorvial_checkpoint(zorvial_db* db) {
  return with_db<int32_t>(-1, db, [&](Db& d) -> int32_t {
    auto folded = d.checkpoint();
    if (!folded) return fail_with(-1, folded.error());
    return *folded;
  });
}

char* zorvial_storage(zorvial_db* db) {
  return with_db<char*>(nullptr, db, [&](Db& d) -> char* {
    auto answer = d.storage();
    if (!answer) return fail_with<char*>(nullptr, answer.error());
    return answer_json_text(*answer);
  });
}

}  // extern "C"
