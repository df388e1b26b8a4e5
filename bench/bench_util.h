// Helpers every benchmark program shares: sizing from the environment, the result check,
// timing, and the interleaved rounds that compare the store with its peers.
//
// A comparison runs its sides round by round (A B C A B C ..., ZV_BENCH_ROUNDS rounds, at least
// and by default 5), so that a change of the machine's load falls on every side alike. Each side
// runs in its own scratch directory, emptied before every round; all of them lie under one
// directory of the system temporary directory, so on one file system. A side records rates (or
// other values) per work and round; the tables give per work and side the median with the
// spread (min-max) of the rounds, and a ratio is the ratio of two medians.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// The external key of generated row i: "k" and i in at least eight digits.
inline std::string key_of(uint64_t i) {
  char text[24];
  std::snprintf(text, sizeof text, "k%08llu", static_cast<unsigned long long>(i));
  return text;
}

// The environment variable `name` as a number, or `fallback` when it is not set.
inline uint64_t env_or(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  return v ? std::strtoull(v, nullptr, 10) : fallback;
}

// The row count of a run: ZV_BENCH_ROWS, `fallback` (100,000) by default.
inline uint64_t row_count(uint64_t fallback = 100000) { return env_or("ZV_BENCH_ROWS", fallback); }

// The scratch name of one run of `program`: "zv-bench-{program}-{pid}", so that two runs at
// once (of one program or of two that share a name) never write into each other's files.
inline std::string scratch_name(const std::string& program) {
  return "zv-bench-" + program + "-" + std::to_string(::getpid());
}

// An empty path for a run's files under the system temporary directory:
// "zv-bench-{program}-{pid}-{name}", whatever was there removed.
inline std::string scratch_dir(const std::string& program, const std::string& name) {
  std::string dir =
      (std::filesystem::temp_directory_path() / (scratch_name(program) + "-" + name)).string();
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

// Writes the file at `path` back and drops it from the OS page cache (fdatasync, then
// posix_fadvise POSIX_FADV_DONTNEED), so that the next reads come from storage; false where the
// system refused. A missing file is no failure.
inline bool drop_file_cache(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return true;
  bool ok = ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
  ::close(fd);
  return ok;
}

// ---------------------------------------------------------------------------------------------
// Interleaved rounds

inline constexpr int kMinRounds = 5;

// The rounds of a comparison: ZV_BENCH_ROUNDS, at least and by default 5.
inline int round_count() {
  return int(std::max<uint64_t>(kMinRounds, env_or("ZV_BENCH_ROUNDS", kMinRounds)));
}

// The machine's load average over 1 and 5 minutes, as /proc/loadavg gives it.
inline std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five;
  in >> one >> five;
  return one.empty() ? "unknown" : one + " (1 min), " + five + " (5 min)";
}

// The median and the extremes of the samples of one work on one side.
struct Spread {
  double median = 0, low = 0, high = 0;
  size_t count = 0;
};

// Samples by work, then by side, each in the order the rounds recorded them.
class Samples {
 public:
  void add(const std::string& work, const std::string& side, double value) {
    by_work_[work][side].push_back(value);
  }

  std::optional<Spread> spread(const std::string& work, const std::string& side) const {
    auto w = by_work_.find(work);
    if (w == by_work_.end()) return std::nullopt;
    auto s = w->second.find(side);
    if (s == w->second.end() || s->second.empty()) return std::nullopt;
    std::vector<double> v = s->second;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return Spread{median, v.front(), v.back(), n};
  }

 private:
  std::map<std::string, std::map<std::string, std::vector<double>>> by_work_;
};

// A number in at most four significant digits with k, M or G for thousands, millions, billions.
inline std::string short_number(double v) {
  const char* suffix = "";
  for (const char* s : {"k", "M", "G"}) {
    if (v < 1000) break;
    v /= 1000, suffix = s;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, v >= 100 ? "%.0f%s" : v >= 10 ? "%.1f%s" : "%.2f%s", v, suffix);
  return buf;
}

// "median [min-max]" of a spread, each in short_number form.
inline std::string spread_text(const Spread& s) {
  return short_number(s.median) + " [" + short_number(s.low) + "-" + short_number(s.high) + "]";
}

// One row of a comparison table: the median rate of `side` over that of `peer` for `work`,
// with the ratio it must reach (0: no goal). `note` is printed after the verdict.
struct Comparison {
  std::string work, side, peer;
  double goal = 0;
  std::string note = {};
};

// Prints a row per comparison whose two sides have samples: the work, both sides' median rates
// with their spreads, the ratio of the medians, the goal and whether it is met.
inline void print_comparisons(const Samples& samples, const std::vector<Comparison>& rows) {
  std::printf("%-24s %-8s %-24s %-8s %-24s %6s %6s %4s\n", "work (per second)", "side",
              "median [min-max]", "peer", "median [min-max]", "ratio", "goal", "met");
  for (const Comparison& c : rows) {
    auto side = samples.spread(c.work, c.side), peer = samples.spread(c.work, c.peer);
    if (!side || !peer) continue;
    double ratio = side->median / peer->median;
    char goal[16] = "-";
    if (c.goal > 0) std::snprintf(goal, sizeof goal, ">=%.2g", c.goal);
    std::printf("%-24s %-8s %-24s %-8s %-24s %6.2f %6s %4s%s%s\n", c.work.c_str(), c.side.c_str(),
                spread_text(*side).c_str(), c.peer.c_str(), spread_text(*peer).c_str(), ratio, goal,
                c.goal > 0 ? (ratio >= c.goal ? "yes" : "NO") : "-", c.note.empty() ? "" : "  ",
                c.note.c_str());
  }
}

// Prints a row per work with the median [min-max] of each side's values (not rates), in `unit`.
inline void print_values(const Samples& samples, const std::vector<std::string>& works,
                         const std::vector<std::string>& sides, const char* unit) {
  std::printf("%-24s", (std::string("work (") + unit + ")").c_str());
  for (const std::string& side : sides) std::printf(" %-24s", side.c_str());
  std::printf("\n");
  for (const std::string& work : works) {
    std::printf("%-24s", work.c_str());
    for (const std::string& side : sides) {
      auto s = samples.spread(work, side);
      std::printf(" %-24s", s ? spread_text(*s).c_str() : "-");
    }
    std::printf("\n");
  }
}

// What a side's body has in one round: its own empty scratch directory, and where its samples
// go.
class Round {
 public:
  Round(std::string dir, const std::string& side, int number, Samples& samples)
      : dir_(std::move(dir)), side_(side), number_(number), samples_(samples) {}

  const std::string& dir() const { return dir_; }
  int number() const { return number_; }
  // Records `count` operations done in `seconds` as the rate of `work` in this round.
  void rate(const std::string& work, double count, double seconds) {
    samples_.add(work, side_, count / seconds);
  }
  // Runs `work_body` and records `count` operations in the time it took as the rate of `work`.
  template <class F>
  void time(const std::string& work, double count, F&& work_body) {
    auto start = std::chrono::steady_clock::now();
    work_body();
    rate(work, count, seconds_since(start));
  }
  // Records a value of `work` that is not a rate (bytes, KiB) in this round.
  void value(const std::string& work, double v) { samples_.add(work, side_, v); }

 private:
  std::string dir_;
  const std::string& side_;
  int number_;
  Samples& samples_;
};

// The sides of one program's comparison, run round by round; see the file comment.
class Interleaved {
 public:
  explicit Interleaved(const std::string& program)
      : root_((std::filesystem::temp_directory_path() / scratch_name(program)).string()),
        rounds_(round_count()) {}
  ~Interleaved() { std::filesystem::remove_all(root_); }
  Interleaved(const Interleaved&) = delete;
  Interleaved& operator=(const Interleaved&) = delete;

  // Adds a side; `body` runs once per round, in the side's emptied directory.
  void side(std::string name, std::function<void(Round&)> body) {
    sides_.push_back({std::move(name), std::move(body)});
  }

  // Runs every round, each side once in the order they were added; a line per round on stderr.
  void run() {
    load_at_start_ = load_average();
    for (int round = 1; round <= rounds_; ++round) {
      for (const Side& s : sides_) {
        std::string dir = root_ + "/" + s.name;
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        Round r(dir, s.name, round, samples_);
        s.body(r);
        std::filesystem::remove_all(dir);
      }
      std::fprintf(stderr, "round %d of %d done\n", round, rounds_);
    }
    load_at_end_ = load_average();
  }

  const Samples& samples() const { return samples_; }

  // Prints `heading` and how the figures were taken, then the comparison table.
  void print(const std::string& heading, const std::vector<Comparison>& rows) const {
    std::printf("\n%s\n", heading.c_str());
    std::printf("%d rounds, sides interleaved (", rounds_);
    for (size_t i = 0; i < sides_.size(); ++i)
      std::printf("%s%s", i ? " " : "", sides_[i].name.c_str());
    std::printf(" ...), each in its own directory under %s\n", root_.c_str());
    std::printf("median [min-max] of the rounds; a ratio is side median / peer median\n");
    std::printf("load average at the start %s, at the end %s (a shared machine)\n",
                load_at_start_.c_str(), load_at_end_.c_str());
    print_comparisons(samples_, rows);
  }

 private:
  struct Side {
    std::string name;
    std::function<void(Round&)> body;
  };
  std::string root_;
  int rounds_;
  std::vector<Side> sides_;
  Samples samples_;
  std::string load_at_start_, load_at_end_;
};
