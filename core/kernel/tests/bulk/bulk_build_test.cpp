#include "core/kernel/src/bulk/bulk_build.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>

#include "core/kernel/src/btree/btree.h"
#include "core/kernel/src/btree/check.h"
#include "core/kernel/src/bulk/separator_spill.h"
#include "core/kernel/src/io/fs.h"
#include "core/kernel/src/testing/memory_pager.h"
#include "core/kernel/src/testing/temp_dir.h"

namespace zorvial::kernel {
namespace bulk_build_test {

struct Owned {
  ByteVec key, value;
  bool overflow = false;
};

// Entries from a list; `on_next` runs before each answer (tests look at the scratch files).
class ListSource final : public BulkSource {
 public:
  explicit ListSource(std::vector<Owned> entries) : entries_(std::move(entries)) {}
  std::optional<BulkEntry> next() override {
    if (on_next) on_next(at_);
    if (at_ == entries_.size()) return std::nullopt;
    const Owned& e = entries_[at_++];
    return BulkEntry{e.key, e.value, e.overflow};
  }
  std::function<void(size_t)> on_next;

 private:
  std::vector<Owned> entries_;
  size_t at_ = 0;
};

ByteVec key_of(uint64_t n, size_t len = 10) {
  ByteVec k(len, 'i');
  for (int i = 0; i < 6; ++i) k[len - 1 - i] = uint8_t(n >> (8 * i));
  return k;
}

std::vector<std::string> list_dir(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
        names.push_back(e->d_name);
    ::closedir(d);
  }
  return names;
}

class BulkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mem_ = std::make_shared<testing::MemoryPager>(true);
    pool_ = std::move(*BufferPool::create(mem_, 1024 * PAGE_SIZE));
    pool_->set_extent(2);
    scratch_ = base_.sub("scratch/nested");
  }
  KResult<BulkBuildResult> build(ListSource& source) {
    progress_ = {};
    return bulk_build(*pool_, 7, source, scratch_, progress_);
  }
  BTree tree(uint32_t root) { return BTree(*pool_, hint_, hits_, attempts_, nullptr, root, 7); }

  std::shared_ptr<testing::MemoryPager> mem_;
  std::unique_ptr<BufferPool> pool_;
  testing::TempDir base_{"bulk"};
  std::string scratch_;
  BulkProgress progress_;
  AppendHint hint_;
  uint64_t hits_ = 0, attempts_ = 0;
};

TEST_F(BulkTest, HundredThousandEntriesBuildATreeThatAgrees) {
  std::vector<Owned> entries;
  std::map<ByteVec, ByteVec> model;
  for (uint64_t i = 0; i < 100000; ++i) {
    Owned e{key_of(i * 3), ByteVec(i % 17 == 0 ? 400 : i % 40, uint8_t(i)), false};
    model[e.key] = e.value;
    entries.push_back(std::move(e));
  }
  ListSource source(std::move(entries));
  bool checked_modes = false;
  source.on_next = [&](size_t at) {
    if (at != 50000) return;
    auto dirs = list_dir(scratch_);
    ASSERT_EQ(dirs.size(), 1u);
    std::string priv = scratch_ + "/" + dirs[0];
    struct stat st;
    ASSERT_EQ(::lstat(priv.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    auto files = list_dir(priv);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].rfind("sep-", 0), 0u);
    EXPECT_NE(files[0].find("-00000.tmp"), std::string::npos);
    ASSERT_EQ(::lstat((priv + "/" + files[0]).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    checked_modes = true;
  };
  auto r = build(source);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_TRUE(checked_modes);
  EXPECT_EQ(r->entries, 100000u);
  EXPECT_TRUE(list_dir(scratch_).empty());
  EXPECT_EQ(pool_->pinned_frames(), 0u);

  TreeReport report = check_tree(*pool_, r->root, 7);
  ASSERT_TRUE(report.ok()) << report.problem;
  EXPECT_EQ(report.entries, 100000u);
  EXPECT_GE(report.height, 3u);
  BTree t = tree(r->root);
  for (uint64_t i = 0; i < 300000; i += 997) {
    auto g = t.get(key_of(i));
    ASSERT_TRUE(g);
    auto it = model.find(key_of(i));
    ASSERT_EQ(g->has_value(), it != model.end());
    if (it != model.end()) {
      EXPECT_EQ(**g, it->second);
    }
  }
  auto cur = t.seek({});
  auto it = model.begin();
  while (auto e = *cur->next_entry()) {
    ASSERT_EQ(e->key, it->first);
    ASSERT_EQ(e->value, it->second);
    ++it;
  }
  EXPECT_EQ(it, model.end());
  // The built tree takes ordinary writes afterwards.
  ASSERT_TRUE(t.put(key_of(1), ByteVec(50, 1)));
  ASSERT_TRUE(*t.remove(key_of(3)));
  EXPECT_TRUE(check_tree(*pool_, t.root, 7).ok());
}

TEST_F(BulkTest, BadInputFailsAndLeavesNoScratch) {
  struct Case {
    std::vector<Owned> entries;
    KernelError::Kind kind;
    const char* text;
  };
  Case cases[] = {
      {{{key_of(1), {1}}, {key_of(2), {2}}, {key_of(2), {3}}},
       KernelError::Kind::DuplicateKey,
       "bulk load input contained a duplicate key"},
      {{{key_of(1), {1}}, {key_of(3), {2}}, {key_of(2), {3}}},
       KernelError::Kind::Io,
       "bulk load input keys are out of order"},
      {{{key_of(1), ByteVec(11), true}},
       KernelError::Kind::Io,
       "overflow marker scratch value is not exactly 12 bytes"},
      {{{ByteVec(2, 'a'), ByteVec(4049)}},
       KernelError::Kind::TooLarge,
       "record too large for a page"},
  };
  for (Case& c : cases) {
    ListSource source(c.entries);
    auto r = build(source);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), c.kind);
    EXPECT_NE(r.error().display().find(c.text), std::string::npos) << r.error().display();
    EXPECT_TRUE(progress_.took_first_entry);  // the store poisons itself on this
    EXPECT_TRUE(list_dir(scratch_).empty());
    EXPECT_EQ(pool_->pinned_frames(), 0u);
  }
}

TEST_F(BulkTest, EdgesOfInputAndRecordSizes) {
  ListSource empty({});
  auto r = build(empty);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->root, 0u);
  EXPECT_EQ(r->entries, 0u);
  EXPECT_FALSE(progress_.took_first_entry);
  EXPECT_FALSE(fs::exists(scratch_));

  // One entry: one leaf that is the root, with link 0. A 4052-byte record is accepted.
  ListSource one({{ByteVec(1, 'a'), ByteVec(4049, 'v')}});
  r = build(one);
  ASSERT_TRUE(r) << r.error().display();
  {
    auto pin = pool_->read(r->root);
    EXPECT_EQ(PageHeader::kind(pin->bytes()), kPageLeaf);
    EXPECT_EQ(Page::link(pin->bytes()), 0u);
    EXPECT_EQ(Page::slot(pin->bytes(), 0).size(), 4052u);
  }

  // Records costing exactly 3650 share a leaf; one more byte starts a new one.
  for (size_t extra : {0, 1}) {
    // Two records costing 1825 each: slot 4, compact header 2, key 8, value 1811.
    std::vector<Owned> entries{{key_of(1, 8), ByteVec(1811, 1)},
                               {key_of(2, 8), ByteVec(1811 + extra, 2)}};
    ListSource two(entries);
    r = build(two);
    ASSERT_TRUE(r);
    TreeReport report = check_tree(*pool_, r->root, 7);
    ASSERT_TRUE(report.ok()) << report.problem;
    EXPECT_EQ(report.leaves, extra == 0 ? 1u : 2u);
  }

  // An out-of-line value handed over as its marker.
  ByteVec big(9000, 'b');
  ByteVec marker = *write_overflow_chain(*pool_, big);
  ListSource with_marker({{key_of(1), {1}}, {key_of(2), marker, true}});
  r = build(with_marker);
  ASSERT_TRUE(r);
  EXPECT_EQ(**tree(r->root).get(key_of(2)), big);
  EXPECT_TRUE(list_dir(scratch_).empty());
}

TEST_F(BulkTest, LongKeysBuildEveryLevelShape) {
  // Keys of 2000 bytes put one or two separators on each interior page, which exercises the
  // rule that a level's last separator joins the previous page or takes one from it.
  for (uint64_t n = 1; n <= 40; ++n) {
    std::vector<Owned> entries;
    for (uint64_t i = 0; i < n; ++i)
      entries.push_back({key_of(i, 2000), ByteVec(1500, uint8_t(i))});
    ListSource source(entries);
    auto r = build(source);
    ASSERT_TRUE(r) << n << ": " << r.error().display();
    TreeReport report = check_tree(*pool_, r->root, 7);
    ASSERT_TRUE(report.ok()) << n << ": " << report.problem;
    EXPECT_EQ(report.entries, n);
    for (uint64_t i = 0; i < n; ++i) ASSERT_TRUE(*tree(r->root).get(key_of(i, 2000)));
  }
  EXPECT_TRUE(list_dir(scratch_).empty());
}

TEST_F(BulkTest, ScratchRecordsRoundTripAndDamageIsRefused) {
  ASSERT_TRUE(fs::create_dir_all(scratch_));
  uint32_t counter = 0;
  std::string path;
  {
    auto spill = SeparatorSpill::create(scratch_, 99, counter);
    ASSERT_TRUE(spill);
    EXPECT_EQ(counter, 1u);
    ASSERT_TRUE(spill->push(ByteVec{'a', 'b'}, 5));
    ASSERT_TRUE(spill->push(ByteVec(300, 'c'), 6));
    ASSERT_TRUE(spill->seal());
    EXPECT_EQ(spill->records(), 2u);
    EXPECT_EQ(spill->longest_key(), 300u);
    EXPECT_EQ(spill->bytes(), 2u + 16 + 300 + 16);
    path = spill->path();
    // Exclusive creation: the same name again is refused, a link is never followed.
    uint32_t again = 0;
    EXPECT_FALSE(SeparatorSpill::create(scratch_, 99, again));
    ASSERT_TRUE(fs::exists(path));  // the refused create leaves the existing file alone
    {
      auto reader = SpillReader::open(path);
      auto first = *reader->next(300);
      EXPECT_EQ(first->first, (ByteVec{'a', 'b'}));
      EXPECT_EQ(first->second, 5u);
      EXPECT_EQ((*reader->next(300))->second, 6u);
      EXPECT_FALSE(*reader->next(300));
    }
    {
      auto reader = SpillReader::open(path);
      auto e = reader->next(1);
      ASSERT_FALSE(e);
      EXPECT_EQ(e.error().io().message(), "scratch record length exceeds its writer's bound");
    }
    // Flip a key byte of the first record.
    int fd = *fs::open_read_write(path, false);
    uint8_t b = 'x';
    ASSERT_EQ(::pwrite(fd, &b, 1, 12), 1);
    fs::close_fd(fd);
    auto reader = SpillReader::open(path);
    auto e = reader->next(300);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().io().message(), "scratch record checksum mismatch");
  }
  EXPECT_FALSE(fs::exists(path));  // removed when dropped
  std::string link = scratch_ + "/link";
  ASSERT_EQ(::symlink("/tmp/elsewhere", link.c_str()), 0);
  EXPECT_FALSE(fs::create_private_file(link));
  EXPECT_FALSE(fs::open_read_nofollow(link));
  ASSERT_TRUE(fs::remove_file(link));
  EXPECT_FALSE(fs::exists("/tmp/elsewhere"));
}

}  // namespace bulk_build_test
}  // namespace zorvial::kernel
