// Helpers every benchmark program shares: sizing from the environment and the result check.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <type_traits>
#include <utility>

// The environment variable `name` as a number, or `fallback` when it is not set.
inline uint64_t env_or(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  return v ? std::strtoull(v, nullptr, 10) : fallback;
}

// The row count of a run: ZV_BENCH_ROWS, 100,000 by default.
inline uint64_t row_count() { return env_or("ZV_BENCH_ROWS", 100000); }

// An empty path for a run's files under the system temporary directory:
// "zv-bench-{program}-{name}", whatever a killed earlier run left there removed.
inline std::string scratch_dir(const std::string& program, const std::string& name) {
  std::string dir =
      (std::filesystem::temp_directory_path() / ("zv-bench-" + program + "-" + name)).string();
  std::filesystem::remove_all(dir);
  return dir;
}

// The value of a result; a benchmark has no use for a failed one, so its error ends the run.
template <class R>
auto must(R r) {
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().display().c_str());
    std::abort();
  }
  if constexpr (!std::is_void_v<typename R::value_type>) return std::move(*r);
}
