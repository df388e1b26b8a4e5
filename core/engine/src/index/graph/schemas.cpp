/*
 * Creates and drops schema records on the writer's handle. Both calls do their checks and reads
 * first, then mark the handle as having pending writes, change the record and poison the handle if
 * that change fails. A drop also probes the name keys for a collection still held by the schema,
 * and quotes its name in the refusal.
 */
#include "core/engine/src/index/graph/schemas.h"

#include <string>

#include "core/engine/src/catalog/collections/catalog_descriptor.h"
#include "core/engine/src/catalog/collections/names.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/catalog/graph/schema_check.h"
#include "core/engine/src/unicode/utf8_check.h"

namespace zorvial::engine {

namespace {

// `bytes` as text, each maximal invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  while (!bytes.empty()) {
    auto bad = check_utf8(bytes);
    if (!bad) {
      out += bytes;
      break;
    }
    // The bytes 41 FF 42 give "A", U+FFFD, "B". When the checker reports no error length, the
    // whole remaining tail becomes a single U+FFFD and the loop ends.
    size_t valid = bad->valid_up_to;
    out += bytes.substr(0, valid);
    out += "\xEF\xBF\xBD";
    size_t skip = bad->error_len ? *bad->error_len : bytes.size() - valid;
    bytes.remove_prefix(valid + skip);
  }
  return out;
}

// The name of the first collection of `schema` in key order, or none.
Result<std::optional<std::string>> first_collection_of(Database& db, std::string_view schema) {
  Key prefix = qualified_name_key(schema);
  // The separator closes the schema name, so probing `app` does not match the collections of
  // `app2`.
  prefix.push_back(kNameSeparator);
  TxCursor cursor = ZV_TRY(tx_cursor_seek(db, kernel::Bytes(prefix.data(), prefix.size())));
  auto entry = cursor.next();
  // Closed before the result is examined, so the error path releases the cursor too.
  cursor.close();
  if (!entry) return std::unexpected(std::move(entry).error());
  // The seek lands on the first key at or after the prefix, so this one entry settles whether the
  // schema holds anything.
  if (!*entry || !key_has_prefix((*entry)->key, prefix)) return std::nullopt;
  const std::vector<uint8_t>& key = (*entry)->key;
  return std::string(reinterpret_cast<const char*>(key.data()) + prefix.size(),
                     key.size() - prefix.size());
}

}  // namespace

Result<void> create_schema(Database& db, std::string_view name) {
  ZV_TRY(check_writer_state(db));
  ZV_TRY(check_schema_name(name));
  if (ZV_TRY(schema_exists(handle_lookup(db), name)))
    return std::unexpected(Error::already_exists());
  // The state is tested again after the read, so a handle that stopped being writable meanwhile is
  // refused before anything is marked or written.
  ZV_TRY(check_writer_state(db));
  db.set_pending_writes(true);
  auto written = write_schema_record(db, name);
  if (!written) db.set_poisoned();
  return written;
}

Result<void> drop_schema(Database& db, std::string_view name) {
  ZV_TRY(check_writer_state(db));
  // Tested by name before any read, so `public` gets this refusal whatever it holds.
  if (name == "public")
    return std::unexpected(Error::invalid_input("schema `public` cannot be dropped"));
  if (!ZV_TRY(schema_exists(handle_lookup(db), name)))
    return std::unexpected(
        Error::invalid_input("schema `" + std::string(name) + "` does not exist"));
  // Removing the record while collections remain would leave their name keys under a schema that
  // no longer exists.
  if (auto held = ZV_TRY(first_collection_of(db, name)))
    return std::unexpected(Error::invalid_input(
        "schema `" + std::string(name) + "` still holds `" + lossy_utf8(*held) +
        "`: drop its collections first (DROP SCHEMA ... CASCADE is "
        "not built)"));
  ZV_TRY(check_writer_state(db));
  db.set_pending_writes(true);
  auto removed = remove_schema_record(db, name);
  if (!removed) db.set_poisoned();
  return removed;
}

}  // namespace zorvial::engine
