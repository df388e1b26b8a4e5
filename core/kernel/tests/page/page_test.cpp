#include "core/kernel/src/page/page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/kernel/src/base/crc32c.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::kernel {
namespace page_test {

using namespace page_offset;

struct TestPage {
  alignas(PAGE_SIZE) uint8_t b[PAGE_SIZE];
  TestPage(uint16_t kind = kPageLeaf, uint32_t no = 5) { PageHeader::init(b, kind, 1, no); }
  uint8_t* p() { return b; }
  void add(std::vector<uint8_t> rec) {
    ASSERT_TRUE(Page::copy_record(b, Page::entry_count(b), rec));
  }
  void seal() { PageHeader::seal(b); }
};

std::vector<uint8_t> leaf(size_t klen, size_t vlen) {
  std::vector<uint8_t> r(4 + klen + vlen, 'x');
  store_u16(r.data(), static_cast<uint16_t>(klen));
  store_u16(r.data() + 2 + klen, static_cast<uint16_t>(vlen));
  return r;
}

std::string why(const KResult<void>& r) {
  if (r) return "ok";
  if (r.error().kind() == KernelError::Kind::UnsupportedFormat)
    return "format " + std::to_string(r.error().found());
  return r.error().why();
}

TEST(Page, FreshPage) {
  TestPage t;
  EXPECT_EQ(Page::entry_count(t.p()), 0);
  EXPECT_EQ(Page::free_pointer(t.p()), 4096);
  EXPECT_EQ(load_u16(t.p() + kFormat), 2);
  EXPECT_EQ(Page::free_space(t.p()), 4056u);
  EXPECT_EQ(why(PageHeader::verify(t.p(), PAGE_SIZE, 5, false)), "ok");
  EXPECT_EQ(why(PageHeader::verify(t.p(), PAGE_SIZE, 5, true)), "checksum mismatch");
  t.seal();
  EXPECT_EQ(why(PageHeader::verify(t.p(), PAGE_SIZE, 5, true)), "ok");
  const uint8_t disk_magic[] = {0x32, 0x56, 0x52, 0x5A};
  EXPECT_EQ(std::memcmp(t.p(), disk_magic, 4), 0);
}

TEST(Page, VerificationOrderByTable) {
  struct Case {
    const char* name;
    void (*damage)(uint8_t*);
    size_t len;
    uint32_t expected_no;
    bool checksum;
    const char* result;
  } cases[] = {
      {"short buffer", [](uint8_t* p) { store_u32(p, 0); }, 4095, 5, true, "wrong buffer length"},
      {"long buffer", [](uint8_t*) {}, 4097, 5, true, "wrong buffer length"},
      {"magic", [](uint8_t* p) { p[0] ^= 1; }, 4096, 5, true, "bad magic"},
      {"version", [](uint8_t* p) { store_u16(p + kVersion, 2); }, 4096, 5, true,
       "unknown format version"},
      {"checksum before format", [](uint8_t* p) { store_u16(p + kFormat, 3); }, 4096, 9, true,
       "checksum mismatch"},
      {"format before page_no",
       [](uint8_t* p) {
         store_u16(p + kFormat, 1);
         PageHeader::seal(p);
       },
       4096, 9, true, "format 1"},
      {"format 3", [](uint8_t* p) { store_u16(p + kFormat, 3); }, 4096, 5, false, "format 3"},
      {"page_no", [](uint8_t*) {}, 4096, 6, false, "page_no mismatch"},
      {"kind", [](uint8_t* p) { store_u16(p + kKind, 5); }, 4096, 5, false, "unknown page kind"},
      {"entries beat free pointer", [](uint8_t* p) { store_u16(p + kEntryCount, 1015); }, 4096, 5,
       false, "nentries exceeds page"},
      {"free pointer low", [](uint8_t* p) { store_u16(p + kFreePointer, 39); }, 4096, 5, false,
       "free pointer is outside the page payload area"},
      {"free pointer high", [](uint8_t* p) { store_u16(p + kFreePointer, 4097); }, 4096, 5, false,
       "free pointer is outside the page payload area"},
      {"slot past end",
       [](uint8_t* p) {
         store_u16(p + kEntryCount, 1);
         store_u16(p + 40, 4090);
         store_u16(p + 42, 7);
         store_u16(p + kFreePointer, 4000);
       },
       4096, 5, false, "slot out of bounds"},
      {"slot below free pointer",
       [](uint8_t* p) {
         store_u16(p + kEntryCount, 1);
         store_u16(p + 40, 3999);
         store_u16(p + kFreePointer, 4000);
       },
       4096, 5, false, "slot out of bounds"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> buf(4097);
    PageHeader::init(buf.data(), kPageLeaf, 1, 5);
    PageHeader::seal(buf.data());
    c.damage(buf.data());
    EXPECT_EQ(why(PageHeader::verify(buf.data(), c.len, c.expected_no, c.checksum)), c.result)
        << c.name;
    // A checksum computed beforehand answers in the same order.
    if (c.len == PAGE_SIZE && c.checksum) {
      uint32_t computed = PageHeader::seal_values(buf.data()).checksum;
      EXPECT_EQ(why(PageHeader::verify_against(buf.data(), c.expected_no, computed)), c.result)
          << c.name;
    }
  }
}

// One pass gives both values: the checksum the page calls for and the CRC-32C of the whole
// sealed image, each equal to its direct computation.
TEST(Page, SealValuesEqualTheDirectComputation) {
  TestPage t;
  t.add(leaf(20, 300));
  t.add(leaf(7, 1000));
  store_u32(t.p() + kChecksum, 0xDEADBEEF);
  PageHeader::Seal before = PageHeader::seal_values(t.p());
  EXPECT_EQ(before.checksum, PageHeader::checksum(t.p()));
  EXPECT_EQ(before.image_crc, crc32c(t.p(), PAGE_SIZE));
  PageHeader::Seal sealed = PageHeader::seal(t.p());
  EXPECT_EQ(sealed.checksum, before.checksum);
  EXPECT_EQ(load_u32(t.p() + kChecksum), sealed.checksum);
  EXPECT_EQ(sealed.image_crc, crc32c(t.p(), PAGE_SIZE));
  PageHeader::Seal after = PageHeader::seal_values(t.p());
  EXPECT_EQ(after.checksum, sealed.checksum);
  EXPECT_EQ(after.image_crc, sealed.image_crc);
}

TEST(Page, FullSlotArrayOfEmptyRecords) {
  TestPage t(kPageFreeExtent);
  for (int i = 0; i < kMaxEntries; ++i) t.add({});
  EXPECT_EQ(Page::free_space(t.p()), 0u);
  EXPECT_EQ(Page::free_pointer(t.p()), 4096);
  EXPECT_EQ(why(PageHeader::verify(t.p(), PAGE_SIZE, 5, false)), "ok");
  EXPECT_FALSE(Page::copy_record(t.p(), 0, std::vector<uint8_t>{}));
}

TEST(Page, CopyRecordFitAndPosition) {
  TestPage t;
  std::vector<uint8_t> big(4056 - 4 - 4 - 10, 1);  // leaves exactly 10 + 4 bytes
  t.add(big);
  ASSERT_EQ(Page::free_space(t.p()), 14u);
  std::vector<uint8_t> eleven(11, 2), ten(10, 3);
  EXPECT_EQ(Page::copy_record(t.p(), 1, eleven).error().kind(), KernelError::Kind::TooLarge);
  EXPECT_EQ(Page::free_space(t.p()), 14u);  // unchanged
  EXPECT_EQ(Page::copy_record(t.p(), 2, ten).error().kind(), KernelError::Kind::TooLarge);
  ASSERT_TRUE(Page::copy_record(t.p(), 0, ten));  // inserted before the big one
  EXPECT_EQ(Page::free_space(t.p()), 0u);
  EXPECT_EQ(Page::slot(t.p(), 0).size(), 10u);
  EXPECT_EQ(Page::slot(t.p(), 1).size(), big.size());
}

TEST(Page, RemoveAndCompact) {
  TestPage t;
  t.add(leaf(3, 10));
  t.add(leaf(5, 100));
  t.add(leaf(1, 0));
  uint64_t before = Page::free_space(t.p());
  Page::remove_slot(t.p(), 1);
  EXPECT_EQ(Page::free_space(t.p()), before + 4);  // only the slot comes back
  Page::compact(t.p());
  EXPECT_EQ(Page::free_space(t.p()), before + 4 + 109);
  EXPECT_EQ(Page::slot_entry(t.p(), 0).offset + Page::slot_entry(t.p(), 0).length, 4096);
  EXPECT_EQ(Page::slot(t.p(), 0).size(), 17u);
  EXPECT_EQ(Page::slot(t.p(), 1).size(), 5u);
  EXPECT_EQ(why(Page::validate_records(t.p())), "ok");
  Page::remove_slot(t.p(), 0);
  Page::remove_slot(t.p(), 0);
  Page::compact(t.p());
  EXPECT_EQ(Page::free_pointer(t.p()), 4096);
  EXPECT_THROW(Page::remove_slot(t.p(), 0), Panic);
}

// A replacement that is no longer stays where the old record was; a longer one goes below the
// free pointer while the gap takes it, and is refused with the page unchanged once it does not.
// Either way no other record moves, and compacting gives back every unused byte.
TEST(Page, ReplaceRecordInPlaceOrBelowTheFreePointer) {
  TestPage t;
  t.add(leaf(3, 10));
  t.add(leaf(5, 100));
  t.add(leaf(1, 0));
  const auto other = Page::slot_entry(t.p(), 0);
  const auto old = Page::slot_entry(t.p(), 1);
  const uint64_t free = Page::free_space(t.p());
  std::vector<uint8_t> shorter = leaf(5, 60);
  shorter.back() = 'y';
  ASSERT_TRUE(Page::replace_record(t.p(), 1, shorter));
  EXPECT_EQ(Page::slot_entry(t.p(), 1).offset, old.offset);
  EXPECT_EQ(Page::free_space(t.p()), free);
  EXPECT_TRUE(std::ranges::equal(Page::slot(t.p(), 1), shorter));
  std::vector<uint8_t> longer = leaf(5, 200);
  ASSERT_TRUE(Page::replace_record(t.p(), 1, longer));
  EXPECT_EQ(Page::free_pointer(t.p()), 4096 - 17 - 109 - 5 - 209);
  EXPECT_EQ(Page::free_space(t.p()), free - 209);
  EXPECT_EQ(Page::slot_entry(t.p(), 0).offset, other.offset);
  EXPECT_TRUE(std::ranges::equal(Page::slot(t.p(), 1), longer));
  EXPECT_EQ(why(Page::validate_records(t.p())), "ok");
  TestPage before = t;
  std::vector<uint8_t> too_long = leaf(5, Page::free_space(t.p()) - 8);
  EXPECT_FALSE(Page::replace_record(t.p(), 1, too_long));
  EXPECT_EQ(std::memcmp(before.b, t.b, PAGE_SIZE), 0);
  Page::compact(t.p());
  EXPECT_EQ(Page::free_space(t.p()), free + 109 - 209);
  EXPECT_TRUE(std::ranges::equal(Page::slot(t.p(), 1), longer));
  EXPECT_THROW((void)Page::replace_record(t.p(), 3, shorter), Panic);
}

TEST(Page, BuildAndOverflowingBuild) {
  std::vector<uint8_t> a = leaf(2, 2), b = leaf(3, 3);
  std::vector<Bytes> recs{a, b};
  auto img = Page::build(kPageLeaf, 1, 9, recs, 77);
  ASSERT_TRUE(img);
  EXPECT_EQ(Page::entry_count((*img)->data()), 2);
  EXPECT_EQ(Page::link((*img)->data()), 77u);
  EXPECT_EQ(why(PageHeader::verify((*img)->data(), PAGE_SIZE, 9, false)), "ok");
  std::vector<uint8_t> huge(3000);
  std::vector<Bytes> too_many{huge, huge};
  EXPECT_EQ(Page::build(kPageLeaf, 1, 9, too_many, 0).error().kind(), KernelError::Kind::TooLarge);
}

TEST(Page, RecordValidationByTable) {
  auto rec = [](std::initializer_list<uint8_t> b) { return std::vector<uint8_t>(b); };
  std::vector<uint8_t> overflow = leaf(2, 0);
  overflow.resize(2 + 2 + 16 - 2);  // key 2 bytes + 16 = 18 bytes
  store_u16(overflow.data() + 4, 0xFFFF);
  std::vector<uint8_t> overflow_long = overflow;
  overflow_long.push_back(0);
  std::vector<uint8_t> overflow_short = overflow;
  overflow_short.pop_back();
  struct Case {
    uint16_t kind;
    std::vector<uint8_t> record;
    const char* result;
  } cases[] = {
      {kPageLeaf, rec({}), "record has no key length"},
      {kPageLeaf, rec({0xFF, 0x82, 1, 2, 9}), "ok"},
      {kPageLeaf, rec({0xFF, 0x83, 1, 2}), "compact integer key crosses its slot"},
      {kPageLeaf, rec({5}), "record has no key length"},
      {kPageLeaf, rec({2, 0x40, 'a', 'b', 'v'}), "ok"},
      {kPageLeaf, rec({3, 0x40, 'a', 'b'}), "compact key crosses its slot"},
      {kPageLeaf, rec({3, 0, 'a', 'b'}), "record key crosses its slot"},
      {kPageLeaf, rec({2, 0, 'a', 'b', 0}), "leaf record has no value length"},
      {kPageLeaf, overflow, "ok"},
      {kPageLeaf, overflow_long, "overflow marker has trailing bytes"},
      {kPageLeaf, overflow_short, "overflow marker crosses its slot"},
      {kPageLeaf, rec({1, 0, 'a', 2, 0, 'v'}), "leaf value length does not match its slot"},
      {kPageLeaf, leaf(4, 9), "ok"},
      {kPageInterior, rec({1}), "record has no key length"},
      {kPageInterior, rec({4, 0, 'a'}), "record key crosses its slot"},
      {kPageInterior, rec({1, 0, 'a', 1, 0, 0}), "interior record length does not match its slot"},
      {kPageInterior, rec({1, 0, 'a', 1, 0, 0, 0}), "ok"},
      {kPageOverflow, rec({}), "ok"},
  };
  for (const auto& c : cases) {
    TestPage t(c.kind);
    t.add(c.record);
    auto r = Page::validate_records(t.p());
    EXPECT_EQ(why(r), c.result) << c.record.size();
    if (!r) {
      EXPECT_EQ(r.error().page_no(), 5u);
    }
  }
}

}  // namespace page_test
}  // namespace zorvial::kernel
