// Helpers every benchmark program shares: sizing from the environment, scratch directories,
// the result check, timing, and the table of rates that compares the store with its peer.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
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

// Seconds from `start` until now, on the monotonic clock.
inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Rates by work, then by side ("store", "sqlite"), filled by the runs and printed at the end.
inline std::map<std::string, std::map<std::string, double>>& rates() {
  static std::map<std::string, std::map<std::string, double>> table;
  return table;
}

// Prints `heading`, then a row per work with both sides' rates (in `unit` per second) and
// their ratio store / sqlite; with `goal` above 0 also whether the ratio reaches it.
inline void print_rate_table(const std::string& heading, const char* unit, double goal) {
  std::printf("\n%s\n", heading.c_str());
  std::string store = std::string("store ") + unit + "/s";
  std::string sqlite = std::string("sqlite ") + unit + "/s";
  std::printf("%-18s %14s %14s %8s", "work", store.c_str(), sqlite.c_str(), "ratio");
  if (goal > 0) std::printf(" %6s", "met");
  std::printf("\n");
  for (const auto& [work, sides] : rates()) {
    auto store_rate = sides.find("store");
    auto sqlite_rate = sides.find("sqlite");
    if (store_rate == sides.end() || sqlite_rate == sides.end()) continue;
    double ratio = store_rate->second / sqlite_rate->second;
    std::printf("%-18s %14.0f %14.0f %8.2f", work.c_str(), store_rate->second, sqlite_rate->second,
                ratio);
    if (goal > 0) std::printf(" %6s", ratio >= goal ? "yes" : "no");
    std::printf("\n");
  }
}

// Registers one run of `work` that reports the time it measured itself, in milliseconds.
inline void register_timed_run(const std::string& name,
                               std::function<void(benchmark::State&)> work) {
  benchmark::RegisterBenchmark(name.c_str(), std::move(work))
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}
