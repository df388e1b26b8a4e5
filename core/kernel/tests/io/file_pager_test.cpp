#include "core/kernel/src/io/file_pager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "core/kernel/src/testing/temp_dir.h"

namespace zorvial::kernel {
namespace file_pager_test {

class FilePagerTest : public ::testing::Test {
 protected:
  testing::TempDir temp_{"file-pager"};
  std::string dir_ = temp_.path();
};

TEST_F(FilePagerTest, CreatesParentsAndAnswersTheDefaults) {
  auto pager = FilePager::open(dir_ + "/a/b/data");
  ASSERT_TRUE(pager) << pager.error().display();
  Pager& p = **pager;
  EXPECT_FALSE(p.manages_allocation());
  EXPECT_FALSE(p.is_plain_file());
  EXPECT_FALSE(p.take_free_extent()->has_value());
  EXPECT_STREQ(p.sync_primitive_name(), "fsync");
  EXPECT_TRUE(p.sync());
  EXPECT_TRUE(p.full_sync());
  EXPECT_TRUE(p.sync_dir());
}

TEST_F(FilePagerTest, ReadsWritesLengthsAndCounters) {
  auto pager = *FilePager::open(dir_ + "/data");
  std::vector<uint8_t> page(4096, 0xAB);
  ASSERT_TRUE(pager->write_at(page.data(), page.size(), 4096));
  EXPECT_EQ(*pager->len(), 8192u);
  std::vector<uint8_t> back(4096);
  ASSERT_TRUE(pager->read_at(back.data(), back.size(), 4096));
  EXPECT_EQ(back, page);
  ASSERT_TRUE(pager->write_at(nullptr, 0, 0));
  ASSERT_TRUE(pager->read_at(nullptr, 0, 0));
  const IoCounters* c = pager->io_counters();
  EXPECT_EQ(c->write_calls.load(), 2u);
  EXPECT_EQ(c->bytes_written.load(), 4096u);
  EXPECT_EQ(c->read_calls.load(), 2u);

  auto eof = pager->read_at(back.data(), 4096, 8192 - 1000);
  ASSERT_FALSE(eof);
  EXPECT_EQ(eof.error().display(), "io error: failed to fill whole buffer");
  EXPECT_EQ(eof.error().io().kind(), IoKind::UnexpectedEof);
  EXPECT_EQ(c->read_calls.load(), 3u);

  ASSERT_TRUE(pager->set_len(8192));
  ASSERT_TRUE(pager->set_len(100));
  EXPECT_EQ(*pager->len(), 100u);
  auto huge = pager->set_len(uint64_t{1} << 63);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().io().kind(), IoKind::InvalidInput);
  EXPECT_EQ(*pager->len(), 100u);
}

TEST_F(FilePagerTest, OpenExistingCreatesNothing) {
  auto missing = FilePager::open_existing(dir_ + "/nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().io().kind(), IoKind::NotFound);
  EXPECT_EQ(missing.error().io().os_code(), 2);
  ASSERT_TRUE(FilePager::open(dir_ + "/data"));
  auto ro = *FilePager::open_existing(dir_ + "/data");
  uint8_t b = 1;
  EXPECT_FALSE(ro->write_at(&b, 1, 0));  // opened read-only
}

}  // namespace file_pager_test
}  // namespace zorvial::kernel
