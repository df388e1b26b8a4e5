/*
 * Encodes WAL frames into fixed-size buffers and checks them when they are read back. Writer and
 * reader share one convention: the checksum covers the whole frame with its own four bytes at
 * offset 28 taken as zero. Reading through the index adds a second check, against the checksum the
 * index recorded.
 */
#include "engine/store/pagewal/wal_frame.h"

#include <cstring>

#include "kernel/base/crc32c.h"

namespace zorvial::engine {

using namespace kernel;

WalFrame WalFrame::build(uint32_t kind, uint32_t target, uint64_t sequence, uint32_t extent,
                         const uint8_t* payload, const DbIdentity& identity) {
  std::vector<uint8_t> b(kFrameSize, 0);
  std::memcpy(b.data(), kPageWalMagic, 8);
  store_u32(b.data() + 8, kind);
  store_u32(b.data() + 12, target);
  store_u64(b.data() + 16, sequence);
  store_u32(b.data() + 24, extent);
  std::memcpy(b.data() + kFramePayload, payload, PAGE_SIZE);
  std::memcpy(b.data() + 4128, identity.data(), 16);
  // Comes last because it covers every field above; the buffer started zeroed, so bytes 28 to 31
  // still count as zero here.
  store_u32(b.data() + 28, crc32c(b.data(), kFrameSize));
  return WalFrame(std::move(b));
}

WalFrame WalFrame::commit(uint64_t sequence, uint32_t extent, uint32_t tx_checksum,
                          const DbIdentity& identity) {
  uint8_t payload[PAGE_SIZE] = {};
  store_u32(payload, tx_checksum);
  return build(kFrameCommit, kCommitTarget, sequence, extent, payload, identity);
}

DbIdentity WalFrame::identity() const {
  DbIdentity id;
  std::memcpy(id.data(), data() + 4128, 16);
  return id;
}

KResult<WalFrame> read_wal_frame(Pager& wal, uint64_t offset) {
  std::vector<uint8_t> b(kFrameSize);
  ZV_TRY(wal.read_at(b.data(), kFrameSize, offset));
  uint32_t stored = load_u32(b.data() + 28);
  // The sum was computed with this field zero, so it must be cleared before the comparison and put
  // back afterwards.
  store_u32(b.data() + 28, 0);
  if (std::memcmp(b.data(), kPageWalMagic, 8) != 0 || crc32c(b.data(), kFrameSize) != stored)
    return std::unexpected(KernelError::corrupt_wal(offset, "page WAL frame checksum/magic"));
  store_u32(b.data() + 28, stored);
  return WalFrame(std::move(b));
}

KResult<WalFrame> read_indexed_frame(Pager& wal, const WalIndexEntry& entry) {
  WalFrame f = ZV_TRY(read_wal_frame(wal, entry.offset));
  // A frame can pass its own checksum and still be the wrong one, for example when another intact
  // frame now occupies the same offset.
  if (f.checksum() != entry.checksum)
    return std::unexpected(
        KernelError::corrupt_wal(entry.offset, "WAL frame differs from published version"));
  return f;
}

}  // namespace zorvial::engine
