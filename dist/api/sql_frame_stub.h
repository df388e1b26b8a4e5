// Stand-ins of the SQL exports until their bodies land: the whole frame (last error cleared,
// handle and argument checks in order, parameters parsed), then code 3.
#pragma once

#include <string_view>

#include "core/kernel/src/base/str.h"
#include "dist/ffi/frame.h"

namespace zorvial::dist {

template <class R>
R no_sql(R failure, std::string_view call) {
  return fail_with(
      failure,
      kernel::str_cat("unsupported: ", call, " needs SQL, which this build does not have yet"),
      Code::kUnsupported);
}

template <class R>
R null_handle(R failure, std::string_view name) {
  return fail_with(failure, kernel::str_cat("`", name, "` is NULL"), Code::kInvalid);
}

// The frame of a SQL call on `db`: the handle, `sql`, then `params`.
template <class R>
R sql_call(R failure, std::string_view call, const void* handle, std::string_view handle_name,
           const char* sql, const char* params, bool has_params) {
  last_error_clear();
  return guarded(failure, [&]() -> R {
    if (handle == nullptr) return null_handle(failure, handle_name);
    if (!c_str_arg(sql, "sql")) return failure;
    if (has_params) {
      auto values = parse_params(params);
      if (!values) return failure;
      (void)params_to_values(*values);
    }
    return no_sql(failure, call);
  });
}

// The frame of a call on a statement or cursor handle, with optional `params`.
template <class R>
R handle_call(R failure, std::string_view call, const void* handle, std::string_view handle_name,
              const char* params, bool has_params) {
  last_error_clear();
  return guarded(failure, [&]() -> R {
    if (handle == nullptr) return null_handle(failure, handle_name);
    if (has_params) {
      auto values = parse_params(params);
      if (!values) return failure;
      (void)params_to_values(*values);
    }
    return no_sql(failure, call);
  });
}

}  // namespace zorvial::dist
