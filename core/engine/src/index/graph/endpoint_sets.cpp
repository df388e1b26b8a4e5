#include "engine/index/graph/endpoint_sets.h"

#include "engine/collections/catalog.h"
#include "engine/collections/tx_cursor.h"
#include "engine/collections/writer.h"
#include "engine/store/catalog/catalog_keys.h"

namespace zorvial::engine {

using kernel::Bytes;

namespace {

// Whether any key of the main tree starts with the one-byte `tag`.
Result<bool> tag_present(Database& db, uint8_t tag) {
  const uint8_t prefix[1] = {tag};
  TxCursor cursor = ZV_TRY(tx_cursor_seek(db, Bytes(prefix, 1)));
  auto entry = ZV_TRY(cursor.peek());
  return entry.has_value() && !entry->key.empty() && entry->key[0] == tag;
}

}  // namespace

Result<bool> ensure_endpoint_sets(Database& db) {
  if ((db.feature_word() & feature::kEndpointSets) != 0) return true;
  switch (db.endpoint_decision()) {
    case EndpointDecision::Maintained:
      return true;
    case EndpointDecision::NotMaintained:
      return false;
    case EndpointDecision::Undecided:
      break;
  }
  if (db.poisoned()) return std::unexpected(Error::failed());
  if (ZV_TRY(tag_present(db, kPrimaryEdgeTag)) || ZV_TRY(tag_present(db, kReverseEdgeTag))) {
    db.set_endpoint_decision(EndpointDecision::NotMaintained);
    return false;
  }
  ZV_TRY(check_writer_state(db));
  if (auto admitted = admit_feature(db, feature::kEndpointSets); !admitted) {
    db.set_poisoned();
    return std::unexpected(std::move(admitted).error());
  }
  db.set_endpoint_decision(EndpointDecision::Maintained);
  return true;
}

}  // namespace zorvial::engine
