// The spill directories of index builds: the names of the root and the attempt directories,
// their private modes, and a taken attempt name skipped. What the build refuses in place of
// the root is in index_build_test.cpp.
#include "core/engine/src/writes/spill_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/engine/tests/support/store_test_util.h"
#include "core/kernel/src/io/fs.h"

namespace zorvial::engine {
namespace spill_dir_test {

namespace stdfs = std::filesystem;

unsigned mode_of(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(SpillDirNames, RootAndAttemptDirectories) {
  struct RootCase {
    const char* database_dir;
    const char* root;
  };
  for (const RootCase& c :
       std::initializer_list<RootCase>{{"/data/shop.db", "/t/z7-index-sort/shop.db"},
                                       {"shop/", "/t/z7-index-sort/shop"},
                                       {"/data/shop/.", "/t/z7-index-sort/shop"},
                                       {"/", "/t/z7-index-sort"},
                                       {"..", "/t/z7-index-sort"},
                                       {"a/..", "/t/z7-index-sort"}})
    EXPECT_EQ(spill_root_dir("/t", c.database_dir), c.root) << c.database_dir;
  EXPECT_EQ(spill_dir_name(123, 4), "z7-idxsort-123-4");
}

// Every directory the spill makes is 0700; an attempt name that exists already, even as a link
// to someone else's directory, is skipped; files are made exclusively at 0600 and a link in
// the directory is never followed.
TEST(SpillDirTest, DirectoriesAreMadePrivateAndATakenNameIsSkipped) {
  testing::TempDir temp;
  const std::string root = spill_root_dir(temp.path(), "/data/shop.db");
  auto make = [&] {
    auto made = SpillDirectory::create(temp.path(), "/data/shop.db");
    EXPECT_TRUE(made) << made.error().display();
    return std::move(*made);
  };
  { SpillDirectory first = make(); }
  EXPECT_EQ(mode_of(temp.sub("z7-index-sort")), 0700u);
  EXPECT_EQ(mode_of(root), 0700u);
  EXPECT_TRUE(stdfs::is_empty(root));

  uint64_t counter = take_spill_counter();
  std::string other = temp.sub("other");
  stdfs::create_directory(other);
  stdfs::create_directory_symlink(other, root + "/" + spill_dir_name(::getpid(), counter + 1));
  SpillDirectory dir = make();
  EXPECT_EQ(dir.path(), root + "/" + spill_dir_name(::getpid(), counter + 2));
  EXPECT_EQ(mode_of(dir.path()), 0700u);

  auto file = dir.create_file("run-000000.dat");
  ASSERT_TRUE(file) << file.error().display();
  kernel::fs::close_fd(*file);
  EXPECT_EQ(mode_of(dir.path() + "/run-000000.dat"), 0600u);
  auto again = dir.create_file("run-000000.dat");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "index sort: File exists (os error 17)");
  std::string secret = temp.sub("secret");
  stdfs::create_directory(secret);
  stdfs::create_symlink(secret + "/file", dir.path() + "/link");
  for (auto opened : {dir.create_file("link"), dir.open_file("link")}) {
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind(), Error::Kind::InvalidInput);
  }
  EXPECT_TRUE(stdfs::is_empty(secret));
  EXPECT_TRUE(stdfs::is_empty(other));
}

}  // namespace spill_dir_test
}  // namespace zorvial::engine
