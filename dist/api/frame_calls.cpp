// The exported calls that need no database (the last error, string release, versions) and the
// calls that exist only to refuse.
#include <cstdlib>
#include <cstring>

#include "core/kernel/src/base/str.h"
#include "dist/api/zorvial.h"
#include "dist/ffi/frame.h"

namespace zorvial::dist {
namespace {

// The header's numbers and Code's values are defined separately; if one side is renumbered alone,
// the build stops here instead of callers misreading a code.
static_assert(ZORVIAL_REFUSED == static_cast<uint32_t>(Code::kRefused));
static_assert(ZORVIAL_DAMAGED == static_cast<uint32_t>(Code::kDamaged));
static_assert(ZORVIAL_UNSUPPORTED == static_cast<uint32_t>(Code::kUnsupported));
static_assert(ZORVIAL_IO == static_cast<uint32_t>(Code::kIo));
static_assert(ZORVIAL_INVALID == static_cast<uint32_t>(Code::kInvalid));
static_assert(ZORVIAL_BUSY == static_cast<uint32_t>(Code::kBusy));
static_assert(ZORVIAL_NO_ROW == static_cast<uint32_t>(Code::kNoRow));
static_assert(ZORVIAL_INTERNAL == static_cast<uint32_t>(Code::kInternal));

constexpr char kVersion[] = ZORVIAL_VERSION;

}  // namespace
}  // namespace zorvial::dist

using namespace zorvial::dist;  // NOLINT: the exported calls are thin frames over the library

extern "C" {

// Hands out a malloc'd copy that the caller releases with zorvial_string_free. Null means no error
// slot, no message, a message holding a NUL byte, or a failed allocation. Reading does not clear
// the error, so the call can be repeated.
char* zorvial_last_error(void) {
  char* out = nullptr;
  guarded_release([&] {
    LastError* e = last_error();
    if (e == nullptr || !e->message) return;
    const std::string& m = *e->message;
    // A C caller would see such a message cut off at its first NUL, so none is given.
    if (m.find('\0') != std::string::npos) return;
    // The extra byte carries the terminator that std::string keeps after its data: a 4-character
    // message takes 5 bytes, an empty one takes 1 and is still non-null.
    out = static_cast<char*>(std::malloc(m.size() + 1));
    if (out == nullptr) return;
    std::memcpy(out, m.data(), m.size() + 1);
  });
  return out;
}

// With no error slot to read, the answer is the internal code, so the caller does not take it for
// success.
uint32_t zorvial_last_error_code(void) {
  LastError* e = last_error();
  return e == nullptr ? ZORVIAL_INTERNAL : e->code;
}

// Pairs with the malloc in zorvial_last_error; NULL is a no-op.
void zorvial_string_free(char* s) { std::free(s); }

// Points at static storage, so it must not be passed to zorvial_string_free.
const char* zorvial_version(void) { return kVersion; }

uint32_t zorvial_format_version(void) { return ZORVIAL_FORMAT_VERSION; }

zorvial_db* zorvial_open_memory(void) {
  last_error_clear();
  return guarded<zorvial_db*>(nullptr, [] {
    return refuse<zorvial_db*>(nullptr, "zorvial_open_memory",
                               "zorvial is disk-first and has no in-memory store "
                               "(docs/dist/OPS_CONTRACT.md Law 1); zorvial_open takes a directory");
  });
}

// The handle is never looked at, so NULL gets this same refusal.
int32_t zorvial_compact(zorvial_db*) {
  last_error_clear();
  return guarded<int32_t>(-1, [] {
    // The literal breaks after \xa7 because a hex escape takes every hex digit that follows;
    // joined, it would read as \xa77.
    return refuse<int32_t>(-1, "zorvial_compact",
                           "zorvial has no payload-rewriting compaction; zorvial_checkpoint folds "
                           "the committed write-ahead log into the data file "
                           "(docs/dist/HOST_API.md \xc2\xa7"
                           "7)");
  });
}

char* zorvial_show(zorvial_db*, const char*) {
  last_error_clear();
  return guarded<char*>(nullptr, [] {
    return refuse<char*>(nullptr, "zorvial_show",
                         "the SHOW family has no Tier-1 spelling (docs/lang/QL_CONTRACT.md "
                         "\xc2\xa7"
                         "2); zorvial_collections and zorvial_describe answer the same "
                         "questions as data");
  });
}

int32_t zorvial_trim_memory(zorvial_db*) {
  last_error_clear();
  return guarded<int32_t>(-1, [] {
    return refuse<int32_t>(-1, "zorvial_trim_memory",
                           "zorvial holds nothing proportional to rows to trim: the buffer pool is "
                           "bounded by budget_bytes and the plan cache by its three ceilings "
                           "(docs/dist/OPS_CONTRACT.md \xc2\xa7"
                           "6.3)");
  });
}

}  // extern "C"
