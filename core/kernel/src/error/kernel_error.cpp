/*
 * Renders a KernelError in two ways: display() gives a sentence for the user, often with what to
 * do next, and debug() gives the kind's name with its data. Both switch on kind_, which also
 * decides which of the other fields are read, so a kind must be built with the fields its cases
 * use. A new kind needs a case in both switches.
 */
#include "core/kernel/src/error/kernel_error.h"

#include "core/kernel/src/base/str.h"

namespace zorvial::kernel {

std::string KernelError::display() const {
  switch (kind_) {
    case Kind::Io:
      // The inner text follows the prefix unchanged, as in "io error: scratch record checksum
      // mismatch".
      return str_cat("io error: ", io_->display());
    case Kind::Corrupt:
      // why_ is a short phrase set inside the sentence: a write to an unreserved page 7 starts
      // "page 7 failed verification (packed page was never reserved)". CorruptWal and
      // ResourceLimit use the same field.
      return str_cat("page ", page_no_, " failed verification (", why_,
                     "); recover() copies the damage aside and reopens what is readable");
    case Kind::TooLarge:
      return "record too large for a page";
    case Kind::ReadOnly:
      return "this handle is a snapshot reader; snapshot readers serve one published "
             "generation and never write";
    case Kind::WriterLocked:
      return "database already has an active writer; the exclusive writer lock is held (close "
             "that writer or wait for its process to exit; read-only snapshots remain "
             "available)";
    case Kind::CorruptWal:
      return str_cat("write-ahead log unusable at offset ", offset_, " (", why_,
                     "); recover() preserves the whole log as wal.corrupt.N and opens the "
                     "readable prefix");
    case Kind::StorePoisoned:
      return "a logged write or checkpoint failed partway, so this handle cannot say what is "
             "durable and refuses every further write; drop it and open again to re-read the "
             "meta and replay the log";
    case Kind::OutOfBudget:
      return "memory reservation refused: cache budget exhausted";
    case Kind::ResourceLimit:
      return str_cat("resource limit: ", why_,
                     "; reduce the transaction, release old snapshots, or export to a larger "
                     "store");
    case Kind::DuplicateKey:
      return "bulk load input contained a duplicate key";
    case Kind::RangeNotEmpty:
      return "packed range overlaps keys already present in the live tree";
    case Kind::UnsupportedFormat:
      return str_cat("zorvial disk format ", found_, "; this build reads v2");
  }
  // Reached only if kind_ holds a value outside the enum; the text is then empty.
  return {};
}

// Kinds with data print it as a struct or tuple; the others print only their name.
void KernelError::debug(DebugFmt& f) const {
  switch (kind_) {
    case Kind::Io:
      // The nested error writes itself into the same formatter, giving for example
      // Io(Kind(NotFound)).
      f.tuple("Io", [&](DebugFmt& g) { io_->debug(g); });
      return;
    case Kind::Corrupt:
      f.begin_struct("Corrupt");
      // The braces widen the page number to 64 bits and would not compile if the conversion could
      // lose bits; `found` below is handled alike.
      f.field("page_no", [&](DebugFmt& g) { g.number(uint64_t{page_no_}); });
      f.field("why", [&](DebugFmt& g) { g.quoted(why_); });
      f.end_struct();
      return;
    case Kind::CorruptWal:
      f.begin_struct("CorruptWal");
      f.field("offset", [&](DebugFmt& g) { g.number(offset_); });
      f.field("why", [&](DebugFmt& g) { g.quoted(why_); });
      f.end_struct();
      return;
    case Kind::ResourceLimit:
      f.tuple("ResourceLimit", [&](DebugFmt& g) { g.quoted(why_); });
      return;
    case Kind::UnsupportedFormat:
      f.begin_struct("UnsupportedFormat");
      f.field("found", [&](DebugFmt& g) { g.number(uint64_t{found_}); });
      f.end_struct();
      return;
    case Kind::TooLarge:
      f.text("TooLarge");
      return;
    case Kind::ReadOnly:
      f.text("ReadOnly");
      return;
    case Kind::WriterLocked:
      f.text("WriterLocked");
      return;
    case Kind::StorePoisoned:
      f.text("StorePoisoned");
      return;
    case Kind::OutOfBudget:
      f.text("OutOfBudget");
      return;
    case Kind::DuplicateKey:
      f.text("DuplicateKey");
      return;
    case Kind::RangeNotEmpty:
      f.text("RangeNotEmpty");
      return;
  }
}

}  // namespace zorvial::kernel
