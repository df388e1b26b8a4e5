// The spill sort of index entries: merge order across runs and the tail, run file names and
// modes, run files reached through the directory's descriptor, truncated runs, removal of the
// attempt directory on every path, the buffer bound.
#include "core/engine/src/writes/spill_sort.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "core/engine/tests/support/store_test_util.h"

namespace zorvial::engine {
namespace spill_sort_test {

namespace stdfs = std::filesystem;
using testing::TempDir;

ByteVec bytes(std::string_view text) { return ByteVec(text.begin(), text.end()); }
std::string text(const ByteVec& v) { return std::string(v.begin(), v.end()); }

uint64_t charge(std::string_view key, std::string_view value) {
  return key.size() + value.size() + 8;
}

unsigned mode_of(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A sorter under a private temporary root, and the verbs the cases use.
class SortTest : public ::testing::Test {
 protected:
  std::string root() const { return spill_root_dir(temp_.path(), "/data/shop.db"); }

  IndexSorter make(uint64_t limit) {
    auto sorter = IndexSorter::create(temp_.path(), "/data/shop.db", limit);
    EXPECT_TRUE(sorter) << sorter.error().display();
    return std::move(*sorter);
  }

  static void push(IndexSorter& sorter, std::string_view key, std::string_view value) {
    auto pushed = sorter.push(bytes(key), bytes(value));
    ASSERT_TRUE(pushed) << pushed.error().display();
  }

  // Drains the merger into "key=value@source" strings.
  static std::vector<std::string> drain(SortedRunMerger& merger) {
    std::vector<std::string> out;
    for (;;) {
      auto next = merger.next();
      EXPECT_TRUE(next) << next.error().display();
      if (!next || !*next) return out;
      out.push_back(text((*next)->key) + "=" + text((*next)->value) + "@" +
                    std::to_string(merger.last_source()));
    }
  }

  TempDir temp_;
};

TEST_F(SortTest, EqualEntriesLeaveInRunOrderWithTheTailLast) {
  // Two entries fit: a push past them spills the buffer first.
  IndexSorter sorter = make(charge("a", "1") * 2);
  push(sorter, "b", "1");
  push(sorter, "a", "1");
  push(sorter, "a", "1");  // spills run 0: a=1 b=1
  push(sorter, "a", "2");
  push(sorter, "a", "1");  // spills run 1: a=1 a=2
  push(sorter, "a", "0");
  push(sorter, "a", "1");  // spills run 2: a=0 a=1; the tail holds a=1
  EXPECT_EQ(sorter.spills(), 3u);
  auto merger = IndexSorter::finish(std::move(sorter));
  ASSERT_TRUE(merger) << merger.error().display();
  EXPECT_EQ(drain(*merger), (std::vector<std::string>{"a=0@2", "a=1@0", "a=1@1", "a=1@2", "a=1@3",
                                                      "a=2@1", "b=1@0"}));
}

TEST_F(SortTest, NoEntriesAndBufferOnlyWriteNoRunFile) {
  for (int entries : {0, 3}) {
    IndexSorter sorter = make(kIndexSortLimit);
    for (int i = entries; i > 0; --i) push(sorter, std::string(1, char('a' + i)), "");
    std::string dir = sorter.directory()->path();
    auto merger = IndexSorter::finish(std::move(sorter));
    ASSERT_TRUE(merger);
    EXPECT_TRUE(listing(dir).empty());
    std::vector<std::string> expected;
    for (int i = 1; i <= entries; ++i) expected.push_back(std::string(1, char('a' + i)) + "=@0");
    EXPECT_EQ(drain(*merger), expected);
  }
}

TEST_F(SortTest, MergeOfManyRunsIsTheSortedInput) {
  std::mt19937 random(7);
  std::vector<IndexEntry> input;
  IndexSorter sorter = make(4096);
  for (int i = 0; i < 5000; ++i) {
    IndexEntry entry{bytes(std::to_string(random() % 700)), bytes(std::to_string(random() % 3))};
    input.push_back(entry);
    ASSERT_TRUE(sorter.push(entry.key, entry.value));
  }
  EXPECT_GT(sorter.spills(), 10u);
  auto merger = IndexSorter::finish(std::move(sorter));
  ASSERT_TRUE(merger);
  std::vector<IndexEntry> output;
  while (auto next = merger->next().value()) output.push_back(std::move(*next));
  std::sort(input.begin(), input.end());
  EXPECT_EQ(output, input);
}

TEST_F(SortTest, RunFilesAreNamedAndPrivate) {
  EXPECT_EQ(run_file_name(0), "run-000000.dat");
  EXPECT_EQ(run_file_name(42), "run-000042.dat");
  EXPECT_EQ(run_file_name(1000000), "run-1000000.dat");

  IndexSorter sorter = make(charge("k", "v"));
  std::string dir = sorter.directory()->path();
  for (const char* key : {"a", "b", "c"}) push(sorter, key, "v");
  EXPECT_EQ(sorter.runs(), (std::vector<std::string>{"run-000000.dat", "run-000001.dat"}));
  EXPECT_EQ(listing(dir), sorter.runs());
  for (const std::string& run : sorter.runs()) EXPECT_EQ(mode_of(dir + "/" + run), 0600u);
  // Run file format: big-endian lengths, key, value.
  std::ifstream run(dir + "/run-000001.dat", std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(run)), {});
  EXPECT_EQ(content, std::string("\0\0\0\1b\0\0\0\1v", 10));
}

// Someone who could write where the spill directories are moves them away once the sorter has
// its directory, and puts a link to a copy of the same layout in their place. The runs are
// written, read back and merged in the sorter's own directory all the same, nothing reaches the
// copy, and the directory is removed where it went.
TEST_F(SortTest, RunFilesFollowTheirDirectoryNotItsPath) {
  IndexSorter sorter = make(charge("a", "v"));
  const std::string dir = sorter.directory()->path();
  const std::string sorts = temp_.sub("z7-index-sort");
  const std::string moved = temp_.sub("moved");
  const std::string copy = temp_.sub("copy");
  const std::string below = dir.substr(sorts.size());  // "/shop.db/z7-idxsort-..."
  stdfs::rename(sorts, moved);
  stdfs::create_directories(copy + below);
  stdfs::create_directory_symlink(copy, sorts);

  for (const char* key : {"c", "a", "b"}) push(sorter, key, "v");
  EXPECT_EQ(listing(moved + below), (std::vector<std::string>{"run-000000.dat", "run-000001.dat"}));
  EXPECT_TRUE(listing(copy + below).empty());
  {
    auto merger = IndexSorter::finish(std::move(sorter));
    ASSERT_TRUE(merger) << merger.error().display();
    EXPECT_EQ(drain(*merger), (std::vector<std::string>{"a=v@1", "b=v@2", "c=v@0"}));
  }
  EXPECT_FALSE(stdfs::exists(moved + below));
  EXPECT_TRUE(stdfs::exists(stdfs::path(moved + below).parent_path()));
  EXPECT_TRUE(stdfs::is_empty(copy + below));
}

// Writes records {key, value} as the run file run.dat of `directory`, cut to `size` bytes.
std::string write_run(const SpillDirectory& directory, size_t size) {
  std::string content("\0\0\0\2k1\0\0\0\3v11\0\0\0\2k2\0\0\0\3v22", 26);
  std::ofstream(directory.path() + "/run.dat", std::ios::binary | std::ios::trunc)
      << content.substr(0, size);
  return "run.dat";
}

TEST_F(SortTest, TruncatedRunsReadAsTheRulesSay) {
  struct Case {
    size_t size;
    size_t records;     // complete records read before the end or the error
    const char* error;  // nullptr: the run ends cleanly
  };
  const Case cases[] = {
      {26, 2, nullptr},                                    // whole file
      {13, 1, nullptr},                                    // ends at a record boundary
      {15, 1, nullptr},                                    // inside a key length
      {18, 1, "index sort: failed to fill whole buffer"},  // inside the key
      {19, 1, "index sort truncated value length"},        // after the key
      {21, 1, "index sort truncated value length"},        // inside the value length
      {24, 1, "index sort: failed to fill whole buffer"},  // inside the value
  };
  SpillDirectory directory = SpillDirectory::create(temp_.path(), "/data/shop.db").value();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    RunReader reader = RunReader::open(directory, write_run(directory, c.size)).value();
    size_t records = 0;
    Result<std::optional<IndexEntry>> read;
    while ((read = index_sort_read_run(reader)) && *read) ++records;
    EXPECT_EQ(records, c.records);
    if (c.error == nullptr) {
      EXPECT_TRUE(read);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().kind(), Error::Kind::InvalidInput);
      EXPECT_EQ(read.error().message(), c.error);
    }
  }
  auto missing = RunReader::open(directory, "absent.dat");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "index sort: No such file or directory (os error 2)");
}

TEST_F(SortTest, TruncatedSpilledRunFailsTheMergeAndLeavesNothing) {
  IndexSorter sorter = make(charge("key", "value") * 2);
  for (const char* key : {"k1", "k2", "k3", "k4", "k5"}) push(sorter, key, "value");
  std::string dir = sorter.directory()->path();
  std::string run = dir + "/" + sorter.runs().at(1);
  stdfs::resize_file(run, 4 + 2 + 2);  // cuts the first record inside its value length
  auto merger = IndexSorter::finish(std::move(sorter));
  ASSERT_FALSE(merger);
  EXPECT_EQ(merger.error().message(), "index sort truncated value length");
  EXPECT_FALSE(stdfs::exists(dir));
  EXPECT_TRUE(stdfs::exists(root()));
}

TEST_F(SortTest, EveryEndOfAnAttemptRemovesItsDirectory) {
  std::string outside = temp_.sub("secret");
  std::ofstream(outside) << "keep";
  // Each case ends the attempt one way and gives the directory it owned.
  using Ending = std::function<std::string(IndexSorter)>;
  std::vector<std::pair<const char*, Ending>> endings = {
      {"scan abandoned after spills",
       [](IndexSorter sorter) {
         for (const char* key : {"a", "b", "c", "d"}) push(sorter, key, "v");
         return sorter.directory()->path();
       }},
      {"merge abandoned midway",
       [](IndexSorter sorter) {
         for (const char* key : {"a", "b", "c", "d"}) push(sorter, key, "v");
         std::string dir = sorter.directory()->path();
         SortedRunMerger merger = IndexSorter::finish(std::move(sorter)).value();
         EXPECT_TRUE(merger.next().value());
         return dir;
       }},
      {"merge drained",
       [](IndexSorter sorter) {
         for (const char* key : {"a", "b", "c"}) push(sorter, key, "v");
         std::string dir = sorter.directory()->path();
         SortedRunMerger merger = IndexSorter::finish(std::move(sorter)).value();
         EXPECT_EQ(drain(merger).size(), 3u);
         return dir;
       }},
      {"spill fails over a planted file and link",
       [&outside](IndexSorter sorter) {
         std::string dir = sorter.directory()->path();
         std::ofstream(dir + "/run-000001.dat") << "planted";
         stdfs::create_symlink(outside, dir + "/link");
         stdfs::create_directory(dir + "/nested");
         stdfs::create_directory_symlink(stdfs::path(outside).parent_path(), dir + "/nested/up");
         for (const char* key : {"a", "b"}) push(sorter, key, "v");
         auto failed = sorter.push(bytes("c"), bytes("v"));
         EXPECT_FALSE(failed);
         if (!failed) {
           EXPECT_EQ(failed.error().message(), "index sort: File exists (os error 17)");
         }
         EXPECT_EQ(sorter.buffered(), 1u);  // the failed spill keeps the buffer
         return dir;
       }},
  };
  for (auto& [name, end] : endings) {
    SCOPED_TRACE(name);
    std::string dir = end(make(charge("a", "v")));
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(dir))) << dir;
    EXPECT_TRUE(stdfs::exists(root()));
    std::ifstream kept(outside);
    std::string content((std::istreambuf_iterator<char>(kept)), {});
    EXPECT_EQ(content, "keep");
  }
  EXPECT_TRUE(listing(root()).empty());
}

TEST_F(SortTest, SpillWithoutDirectoryIsRefused) {
  IndexSorter sorter(std::nullopt, charge("a", "v"));
  push(sorter, "a", "v");
  auto failed = sorter.push(bytes("b"), bytes("v"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "index sort directory gone");
  EXPECT_EQ(sorter.buffered(), 1u);
}

TEST_F(SortTest, BufferStaysWithinItsLimit) {
  // Exactly at the limit stays buffered; one byte more spills the earlier entries first.
  IndexSorter exact = make(charge("a", "v") + charge("b", "vv"));
  push(exact, "a", "v");
  push(exact, "b", "vv");
  EXPECT_EQ(exact.spills(), 0u);
  push(exact, "c", "");
  EXPECT_EQ(exact.spills(), 1u);
  EXPECT_EQ(exact.bytes(), charge("c", ""));

  // An entry larger than the limit is buffered alone and leaves with the next push.
  IndexSorter big = make(16);
  push(big, "k", std::string(100, 'x'));
  EXPECT_EQ(big.bytes(), charge("k", std::string(100, 'x')));
  push(big, "l", "");
  EXPECT_EQ(big.spills(), 1u);
  EXPECT_EQ(big.buffered(), 1u);

  // The build's 8 MiB bound holds over 24 MiB of entries of mixed sizes, in charged bytes and
  // in the memory the buffer allocates: one arena of the limit, never doubled past it.
  IndexSorter sorter = make(kIndexSortLimit);
  std::mt19937 random(3);
  uint64_t pushed = 0;
  uint64_t highest = 0;
  uint64_t highest_allocated = 0;
  while (pushed < 3 * kIndexSortLimit) {
    ByteVec key(10 + random() % 30, uint8_t('a' + random() % 26));
    ByteVec value(random() % 64, 0x5a);
    pushed += key.size() + value.size() + 8;
    ASSERT_TRUE(sorter.push(std::move(key), std::move(value)));
    highest = std::max(highest, sorter.bytes());
    highest_allocated = std::max(highest_allocated, sorter.buffer_allocated_bytes());
  }
  EXPECT_LE(highest, kIndexSortLimit);
  EXPECT_GT(highest, kIndexSortLimit - 200);
  EXPECT_EQ(highest_allocated, kIndexSortLimit);
  EXPECT_GE(sorter.spills(), 2u);
  EXPECT_LE(sorter.spills(), 3u);
}

TEST_F(SortTest, BufferMemoryIsItsCharge) {
  // Small entries cost their bytes and 8, however many: no per-entry allocation beside them.
  IndexSorter sorter = make(1024);
  for (int i = 0; i < 64; ++i) push(sorter, "k" + std::to_string(i), "");
  EXPECT_EQ(sorter.bytes(), 64u * 8 + 10 * 2 + 54 * 3);
  EXPECT_EQ(sorter.buffer_allocated_bytes(), 1024u);
  // A spill frees the buffer; an entry larger than the limit takes exactly its own bytes.
  ASSERT_TRUE(sorter.spill());
  EXPECT_EQ(sorter.buffer_allocated_bytes(), 0u);
  push(sorter, "big", std::string(4000, 'x'));
  EXPECT_EQ(sorter.buffer_allocated_bytes(), charge("big", std::string(4000, 'x')));
  auto merger = IndexSorter::finish(std::move(sorter));
  ASSERT_TRUE(merger) << merger.error().display();
  std::vector<std::string> out = drain(*merger);
  ASSERT_EQ(out.size(), 65u);
  EXPECT_EQ(out[0], "big=" + std::string(4000, 'x') + "@1");
  EXPECT_EQ(out[1], "k0=@0");
  EXPECT_EQ(out.back(), "k9=@0");
}

}  // namespace spill_sort_test
}  // namespace zorvial::engine
