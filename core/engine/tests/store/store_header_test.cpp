/*
 * Checks how a page-WAL header is stored in the two checkpoint metadata pages and which copy is
 * chosen on reading. Helpers build valid, malformed or damaged pages and lay two of them end to
 * end in a memory pager for the reader. The tests keep three results apart: a chosen header, no
 * usable copy, and an error.
 */
#include "core/engine/src/store/header.h"
#include "core/engine/tests/support/store_test_util.h"
#include "core/kernel/src/testing/memory_pager.h"

namespace zorvial::engine::testing {
namespace store_header_test {

using kernel::testing::MemoryPager;

// Headers built with the defaults agree on root and identity, so a case differs only in what it
// passes.
PageWalHeader header(uint64_t history, uint32_t root = 2, uint8_t id = 7) {
  PageWalHeader h;
  h.identity.fill(id);
  h.history = history;
  h.root = root;
  return h;
}

std::vector<uint8_t> page_of(const PageWalHeader& h, uint32_t n) {
  auto p = encode_checkpoint_meta_page(h, n);
  EXPECT_TRUE(p);
  return std::vector<uint8_t>((*p)->data(), (*p)->data() + PAGE_SIZE);
}

// A page holding `records` as given, sealed as metadata page n.
std::vector<uint8_t> raw_meta(uint32_t n, const std::vector<std::vector<uint8_t>>& records) {
  std::vector<uint8_t> p(PAGE_SIZE);
  PageHeader::init(p.data(), kPageMetadata, 0, n);
  for (size_t i = 0; i < records.size(); ++i)
    EXPECT_TRUE(Page::copy_record(p.data(), i, Bytes(records[i].data(), records[i].size())));
  // Sealed last, since the records are part of what the checksum covers. A malformed page thus
  // passes as undamaged and reaches the checks on its contents.
  PageHeader::seal(p.data());
  return p;
}

std::shared_ptr<MemoryPager> data_of(std::vector<uint8_t> p0, std::vector<uint8_t> p1) {
  auto m = std::make_shared<MemoryPager>();
  p0.insert(p0.end(), p1.begin(), p1.end());
  m->set_contents(std::move(p0));
  return m;
}

// Changes a bit after sealing, so the stored checksum no longer matches. The page is taken by
// value and the caller's copy stays intact.
std::vector<uint8_t> damaged(std::vector<uint8_t> p) {
  p[1000] ^= 1;
  return p;
}

TEST(PagewalHeaderTest, EncodeParseRoundTrip) {
  PageWalHeader h = header(9, 5);
  h.free_head = 3;
  auto page = page_of(h, 1);
  EXPECT_EQ(load_u64(page.data() + page_offset::kGeneration), 1u);
  auto back = parse_checkpoint_meta(page.data(), 1);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, h);
  // A page is valid only under its own number: page 1 read as page 0 is corrupt.
  auto wrong_number = parse_checkpoint_meta(page.data(), 0);
  ASSERT_FALSE(wrong_number);
  EXPECT_EQ(wrong_number.error().kind(), KernelError::Kind::Corrupt);
}

// A damaged copy is passed over in favour of the other one, but an intact copy with bad contents
// fails the whole read, even beside a good one. Between two good copies the higher history wins,
// as with 9 over 7.
TEST(PagewalHeaderTest, ChoosingACopy) {
  auto rec = [](const PageWalHeader& h) {
    auto e = h.encode();
    return std::vector<uint8_t>(e.begin(), e.end());
  };
  PageWalHeader features = header(1);
  features.required_features = 2;
  struct Case {
    const char* name;
    std::vector<uint8_t> p0, p1;
    std::optional<uint64_t> history;  // none: no copy usable
    // When set, history is not looked at, so the zeros in those cases carry no meaning.
    const char* why;                  // an error's reason
  } cases[] = {
      {"page 0 damaged", damaged(page_of(header(3), 0)), page_of(header(4), 1), 4, nullptr},
      {"both damaged", damaged(page_of(header(3), 0)), damaged(page_of(header(3), 1)), std::nullopt,
       nullptr},
      {"newer in page 0", page_of(header(9), 0), page_of(header(7), 1), 9, nullptr},
      {"newer in page 1", page_of(header(7), 0), page_of(header(9), 1), 9, nullptr},
      {"equal histories, roots differ", page_of(header(5, 2), 0), page_of(header(5, 3), 1), 0,
       "checkpoint metadata histories disagree"},
      {"identities differ", page_of(header(5), 0), page_of(header(6, 2, 8), 1), 0,
       "checkpoint metadata identity/features disagree"},
      {"two records", raw_meta(0, {rec(header(1)), rec(header(1))}), page_of(header(1), 1), 0,
       "checkpoint metadata shape"},
      {"short record", raw_meta(0, {[&] {
                                  auto r = rec(header(1));
                                  r.resize(48);
                                  return r;
                                }()}),
       page_of(header(1), 1), 0, "unsupported page-WAL header format"},
      {"features 2", raw_meta(0, {rec(features)}), page_of(header(1), 1), 0,
       "unsupported required page-WAL features"},
      {"zero identity", raw_meta(0, {rec(header(1, 2, 0))}), page_of(header(1), 1), 0,
       "empty database identity"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto data = data_of(c.p0, c.p1);
    auto r = read_checkpoint_meta(*data);
    if (c.why) {
      ASSERT_FALSE(r);
      EXPECT_STREQ(r.error().why(), c.why);
      continue;
    }
    ASSERT_TRUE(r) << r.error().display();
    // Two damaged copies give a successful result that holds no header, not an error.
    EXPECT_EQ(r->has_value(), c.history.has_value());
    if (*r && c.history) {
      EXPECT_EQ((*r)->history, *c.history);
    }
  }
  // Data too short for both pages is an error, unlike two damaged pages.
  auto too_short = std::make_shared<MemoryPager>();
  too_short->set_contents(std::vector<uint8_t>(8191));
  EXPECT_STREQ(read_checkpoint_meta(*too_short).error().why(), "missing checkpoint metadata pages");
}

}  // namespace store_header_test
}  // namespace zorvial::engine::testing
