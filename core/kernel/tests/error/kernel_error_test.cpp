#include "core/kernel/src/error/kernel_error.h"

#include <gtest/gtest.h>

namespace zorvial::kernel {
namespace kernel_error_test {

TEST(KernelError, DisplayAndDebugByTable) {
  struct Case {
    KernelError error;
    const char* display;
    const char* debug;
  } cases[] = {
      {KernelError::corrupt(7, "bad magic"),
       "page 7 failed verification (bad magic); recover() copies the damage aside and reopens what "
       "is readable",
       "Corrupt { page_no: 7, why: \"bad magic\" }"},
      {KernelError::corrupt_wal(0, "use explicit page-WAL publication"),
       "write-ahead log unusable at offset 0 (use explicit page-WAL publication); recover() "
       "preserves the whole log as wal.corrupt.N and opens the readable prefix",
       "CorruptWal { offset: 0, why: \"use explicit page-WAL publication\" }"},
      {KernelError::unsupported_format(3), "zorvial disk format 3; this build reads v2",
       "UnsupportedFormat { found: 3 }"},
      {KernelError::resource_limit("page-WAL wal_bytes allowance"),
       "resource limit: page-WAL wal_bytes allowance; reduce the transaction, release old "
       "snapshots, or export to a larger store",
       "ResourceLimit(\"page-WAL wal_bytes allowance\")"},
      {KernelError::too_large(), "record too large for a page", "TooLarge"},
      {KernelError::read_only(),
       "this handle is a snapshot reader; snapshot readers serve one published generation and "
       "never write",
       "ReadOnly"},
      {KernelError::writer_locked(),
       "database already has an active writer; the exclusive writer lock is held (close that "
       "writer or wait for its process to exit; read-only snapshots remain available)",
       "WriterLocked"},
      {KernelError::store_poisoned(),
       "a logged write or checkpoint failed partway, so this handle cannot say what is durable "
       "and refuses every further write; drop it and open again to re-read the meta and replay "
       "the log",
       "StorePoisoned"},
      {KernelError::out_of_budget(), "memory reservation refused: cache budget exhausted",
       "OutOfBudget"},
      {KernelError::duplicate_key(), "bulk load input contained a duplicate key", "DuplicateKey"},
      {KernelError::range_not_empty(),
       "packed range overlaps keys already present in the live tree", "RangeNotEmpty"},
      {KernelError(IoError::custom(IoKind::UnexpectedEof, "failed to fill whole buffer")),
       "io error: failed to fill whole buffer",
       "Io(Custom { kind: UnexpectedEof, error: \"failed to fill whole buffer\" })"},
      {KernelError(IoError::simple(IoKind::AlreadyExists)), "io error: entity already exists",
       "Io(Kind(AlreadyExists))"},
      {KernelError::io_os(2), "io error: No such file or directory (os error 2)",
       "Io(Os { code: 2, kind: NotFound, message: \"No such file or directory\" })"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(debug_string(c.error), c.debug);
  }
}

TEST(KernelError, PrettyDebug) {
  EXPECT_EQ(debug_string(KernelError::corrupt_wal(9, "x"), true),
            "CorruptWal {\n    offset: 9,\n    why: \"x\",\n}");
  EXPECT_EQ(debug_string(KernelError::resource_limit("r"), true), "ResourceLimit(\n    \"r\",\n)");
}

}  // namespace kernel_error_test
}  // namespace zorvial::kernel
