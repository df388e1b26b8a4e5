/*
 * Carries one level's separators through a file: push encodes records into a buffer, seal writes
 * out the rest and closes the descriptor, and SpillReader then opens the same path and checks each
 * record. The spill must outlive the reading, since its destructor removes the file and its
 * longest_key() is the bound the reader needs.
 */
#include "core/kernel/src/bulk/separator_spill.h"

#include <cstring>

#include "core/kernel/src/base/crc32c.h"
#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"
#include "core/kernel/src/io/fs.h"

namespace zorvial::kernel {

KernelError invalid_data(std::string text) {
  return KernelError(IoError::custom(IoKind::InvalidData, std::move(text)));
}

KResult<SeparatorSpill> SeparatorSpill::create(const std::string& dir, uint64_t build,
                                               uint32_t& file_counter) {
  std::string number = str_cat(file_counter);
  // Pads to five digits: 7 becomes 00007, while 123456 keeps its six.
  if (number.size() < 5) number.insert(0, 5 - number.size(), '0');
  std::string path = str_cat(dir, "/sep-", fs::process_id(), "-", build, "-", number, ".tmp");
  // The spill owns (and later removes) the name only once it created the file itself.
  int fd = ZV_TRY(fs::create_private_file(path));
  SeparatorSpill spill;
  spill.path_ = std::move(path);
  spill.fd_ = fd;
  spill.buf_.reserve(kScratchBuffer);
  // Advanced only after the file exists, so a failed create leaves the number unused.
  ++file_counter;
  return spill;
}

SeparatorSpill::SeparatorSpill(SeparatorSpill&& o) noexcept { *this = std::move(o); }

SeparatorSpill& SeparatorSpill::operator=(SeparatorSpill&& o) noexcept {
  if (this != &o) {
    // The target's own file is closed and removed first; its path would be lost once overwritten
    // below.
    drop();
    path_ = std::move(o.path_);
    o.path_.clear();
    fd_ = std::exchange(o.fd_, -1);
    buf_ = std::move(o.buf_);
    sealed_ = o.sealed_;
    records_ = o.records_;
    longest_key_ = o.longest_key_;
    bytes_ = o.bytes_;
  }
  return *this;
}

SeparatorSpill::~SeparatorSpill() { drop(); }

void SeparatorSpill::drop() {
  if (fd_ >= 0) {
    (void)fs::write_all(fd_, buf_.data(), buf_.size());
    fs::close_fd(fd_);
    fd_ = -1;
  }
  if (!path_.empty()) (void)fs::remove_file(path_);
  path_.clear();
}

KResult<void> SeparatorSpill::push(Bytes key, uint32_t page) {
  ZV_ASSERT(!sealed_, "separators pushed after seal");
  if (key.size() > 0xFFFFFFFFull) return std::unexpected(invalid_data("scratch key is too long"));
  uint8_t head[12];
  uint8_t value[4];
  store_u32(head, static_cast<uint32_t>(key.size()));
  store_u32(head + 4, 4);
  store_u32(value, page);
  // The checksum covers both lengths, the key and the value, but not its own four bytes at offset
  // 8.
  uint32_t crc = crc32c(head, 8);
  crc = crc32c_extend(crc, key.data(), key.size());
  crc = crc32c_extend(crc, value, 4);
  store_u32(head + 8, crc);
  size_t len = 16 + key.size();
  // Flushing comes before the append, so a record is never split between two flushes: with 262,140
  // bytes buffered, a 20-byte record would pass 262,144 and the buffer is written first. A record
  // larger than the buffer is still held whole.
  if (buf_.size() + len > kScratchBuffer && !buf_.empty()) {
    ZV_TRY(fs::write_all(fd_, buf_.data(), buf_.size()));
    buf_.clear();
  }
  buf_.insert(buf_.end(), head, head + 12);
  buf_.insert(buf_.end(), key.begin(), key.end());
  buf_.insert(buf_.end(), value, value + 4);
  ++records_;
  longest_key_ = std::max<uint64_t>(longest_key_, key.size());
  bytes_ += len;
  return {};
}

KResult<void> SeparatorSpill::seal() {
  ZV_ASSERT(!sealed_, "separators pushed after seal");
  sealed_ = true;
  // The result is kept until the descriptor is closed, so a failed write leaks nothing and drop()
  // will not close it twice. The path stays set, so the file is still removed later.
  auto written = fs::write_all(fd_, buf_.data(), buf_.size());
  buf_.clear();
  fs::close_fd(fd_);
  fd_ = -1;
  return written;
}

KResult<SpillReader> SpillReader::open(const std::string& path) {
  int fd = ZV_TRY(fs::open_read_nofollow(path));
  return SpillReader(fd);
}

SpillReader::SpillReader(SpillReader&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), buf_(std::move(o.buf_)), pos_(o.pos_), len_(o.len_) {}

SpillReader::~SpillReader() { fs::close_fd(fd_); }

// Copies across refills until n bytes are there; a count below n means the file ended, and the
// caller decides whether that is an error.
KResult<size_t> SpillReader::fill(uint8_t* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    if (pos_ == len_) {
      len_ = ZV_TRY(fs::read_some(fd_, buf_.data(), buf_.size()));
      pos_ = 0;
      if (len_ == 0) return got;
    }
    size_t take = std::min(n - got, len_ - pos_);
    std::memcpy(out + got, buf_.data() + pos_, take);
    pos_ += take;
    got += take;
  }
  return got;
}

KResult<std::optional<std::pair<ByteVec, uint32_t>>> SpillReader::next(uint64_t longest_key) {
  using Answer = std::optional<std::pair<ByteVec, uint32_t>>;
  uint8_t head[12];
  // One byte is read first to tell a normal end between records from a file cut inside one.
  if (ZV_TRY(fill(head, 1)) == 0) return Answer();
  auto eof = [] {
    return std::unexpected(
        KernelError(IoError::custom(IoKind::UnexpectedEof, "failed to fill whole buffer")));
  };
  if (ZV_TRY(fill(head + 1, 11)) != 11) return eof();
  uint32_t k = load_u32(head), v = load_u32(head + 4) & 0x7FFFFFFF;
  // Checked before the key buffer is allocated, so a damaged length cannot ask for up to 4 GiB.
  if (k > longest_key || v > 4)
    return std::unexpected(invalid_data("scratch record length exceeds its writer's bound"));
  ByteVec key(k);
  uint8_t value[4];
  if (ZV_TRY(fill(key.data(), k)) != k) return eof();
  if (ZV_TRY(fill(value, v)) != v) return eof();
  uint32_t crc = crc32c(head, 8);
  crc = crc32c_extend(crc, key.data(), k);
  crc = crc32c_extend(crc, value, v);
  if (crc != load_u32(head + 8))
    return std::unexpected(invalid_data("scratch record checksum mismatch"));
  // A value shorter than 4 bytes passes the bound above, so even a record with a matching checksum
  // is refused here.
  if (v != 4)
    return std::unexpected(invalid_data("separator spill record is not a 4-byte page number"));
  return Answer(std::pair<ByteVec, uint32_t>(std::move(key), load_u32(value)));
}

}  // namespace zorvial::kernel
