// The exported open and close calls: a single-mode open with or without a configuration
// object, the service-mode open, and close, which reports nothing.
//
// A configuration refusal happens before any file is touched; a failed open leaves no handle
// and no lock behind (the store releases what it took before it reports).
#include <new>
#include <string>

#include "dist/api/handle.h"
#include "dist/src/service/store_settings.h"

namespace zorvial::dist {
namespace {

zorvial_db* open_single(std::string_view path, const engine::StoreConfig& config) {
  auto db = Db::open(std::string(path), config);
  if (!db) return fail_with<zorvial_db*>(nullptr, db.error());
  return new zorvial_db{std::move(*db)};
}

}  // namespace
}  // namespace zorvial::dist

using namespace zorvial::dist;  // NOLINT: the exported calls are thin frames over the library

extern "C" {

zorvial_db* zorvial_open(const char* path) {
  last_error_clear();
  return guarded<zorvial_db*>(nullptr, [&]() -> zorvial_db* {
    auto p = c_str_arg(path, "path");
    if (!p) return nullptr;
    return open_single(*p, zorvial::engine::StoreConfig{});
  });
}

zorvial_db* zorvial_open_with_config(const char* path, const char* config) {
  last_error_clear();
  return guarded<zorvial_db*>(nullptr, [&]() -> zorvial_db* {
    auto p = c_str_arg(path, "path");
    if (!p) return nullptr;
    if (config == nullptr) return open_single(*p, zorvial::engine::StoreConfig{});
    auto value = parse_json_arg(config, "config");
    if (!value) return nullptr;
    auto settings = parse_store_config(*value);
    if (!settings) return fail_with<zorvial_db*>(nullptr, settings.error(), Code::kInvalid);
    return open_single(*p, *settings);
  });
}

zorvial_db* zorvial_open_service(const char* path) {
  last_error_clear();
  return guarded<zorvial_db*>(nullptr, [&]() -> zorvial_db* {
    auto p = c_str_arg(path, "path");
    if (!p) return nullptr;
    auto db = Db::open_service(std::string(*p));
    if (!db) return fail_with<zorvial_db*>(nullptr, db.error());
    return new zorvial_db{std::move(*db)};
  });
}

void zorvial_close(zorvial_db* db) {
  if (db == nullptr) return;
  // The Db's destructor rolls the writer back to its last commit and releases the stores; a
  // panic there is discarded and the handle's memory released all the same.
  guarded_release([&] { db->db.reset(); });
  delete db;
}

}  // extern "C"
