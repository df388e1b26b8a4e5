// The query cursor's open: zorvial_query_open (its pages and release are the cursor calls').
//
// The query is prepared as zorvial_query prepares it, through the plan cache, and run to its end
// inside the open under the unlimited budget, uninterrupted: the cursor it answers is a finished
// result. The plan goes back to the cache after the view is released, when it may serve again.
#include <optional>
#include <utility>

#include "dist/api/cursor_handle.h"
#include "dist/src/calls/query_cursor.h"
#include "dist/src/plans/handle_plans.h"

using namespace zorvial::dist;  // NOLINT: the exported calls are thin frames over the library
namespace lang = zorvial::lang;

extern "C" {

zorvial_cursor* zorvial_query_open(zorvial_db* db, const char* sql, const char* params,
                                   uint64_t page_size) {
  return with_db<zorvial_cursor*>(nullptr, db, [&](Db& d) -> zorvial_cursor* {
    auto text = c_str_arg(sql, "sql");
    if (!text) return nullptr;
    auto parsed = parse_params(params);
    if (!parsed) return nullptr;
    auto values = params_to_values(*parsed);
    lang::CachedPlan taken = lang::take_cached_plan(plan_cache_of(d), *text);
    std::optional<lang::PreparedPlan> ran;
    DbResult<QueryCursor> opened = d.read_sql(
        [&](lang::SqlDatabase& view) -> DbResult<QueryCursor> {
          auto plan = lang::ready_plan(view, *text, taken, std::move(values));
          if (!plan) return std::unexpected(DbError(std::move(plan).error()));
          DbResult<QueryCursor> cursor = open_query_cursor(*plan, view, *text, page_size);
          if (cursor) ran = std::move(*plan);
          return cursor;
        },
        "zorvial_query_open");
    if (!opened) return fail_with<zorvial_cursor*>(nullptr, opened.error());
    if (ran) lang::give_back_plan(plan_cache_of(d), *text, taken.generation, std::move(*ran));
    return new zorvial_cursor{&d, CursorHandle{std::move(*opened)}};
  });
}

}  // extern "C"
