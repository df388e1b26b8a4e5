// The stored form of an IndexDescriptor: three replicated "Z7IDX01" records under
// 03 copy ord(index), with the writer that validates and stores them, the decoder, and the
// replica readers.
//
// Payload, integers big-endian; L is the family's fixed length (scalar 26, exact vector 29,
// spatial point 28, text 32, quantized vector 30, spatial geometry 29, vamana graph 34):
//   0 index id u64 | 8 collection id u32 | 12 family code u8 (1..7) | 13 version u16 |
//   15 family option bytes (L - 24 of them) | L-9 state u8 (0 Building, 1 Ready,
//   2 Dropping) | L-8 build cursor u64 (zero unless Building) |
//   versions 2..4: L tree id u16 (at least 2), root page u32 |
//   name: u16 length (1..128) + UTF-8 | field: the same |
//   versions 3 and 4: expression code u8 (1 Lower, 2 JsonMember) | code 2: member name as name.
// The payload ends exactly there. Family option bytes (each value the only one accepted):
//   scalar           [15] type 1 bool, 2 int, 3 real, 4 text; [16] unique 0/1
//   exact vector     [15..19) dimension 1..16384; [19] options 0
//   spatial point    [15] grid order 16; [16] CRS 1; [17] metric 1; [18] options 0
//   text             [15..17) analyzer 1; [17..20) Unicode 17.0.0; [20..22) BM25 1; [22] 0
//   quantized vector [15..19) dimension; [19] quantizer 1; [20] options 0
//   spatial geometry [15..18) cell ladder 12, 8, 0; [18] cell budget 8; [19] options 0
//   vamana graph     [15..19) dimension; [19] quantizer 1; [20] graph version 1;
//                    [21] degree 48; [22..24) alpha x 100 = 120; [24] options 0
// Accepted versions: scalar 1..4, spatial point 1..2, every other family 1.
//
// (1) A valid record is one that decode_index_descriptor accepts; encode_index_descriptor
//     writes nothing that it would refuse.
// (2) The three copies are always rewritten together with the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/catalog/format/metadata_record.h"
#include "core/engine/src/catalog/format/replica_read.h"
#include "core/engine/src/schema/index_descriptor.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

class Database;

inline constexpr MetadataMagic kIndexDescriptorMagic = metadata_magic("Z7IDX01");
// An index name or field holds 1..kMaxIndexString bytes.
inline constexpr size_t kMaxIndexString = 128;

// The equality of replica agreement: every field, the build cursor only in Building and the
// dimension only for vector kinds.
bool same_index_descriptor(const IndexDescriptor& a, const IndexDescriptor& b);

// Every check of the writer, in its order, without writing: InvalidInput "only scalar and
// spatial indexes own a tree", "index descriptor version does not match its tree", "an
// expression index is a version-3 or version-4 scalar descriptor and nothing else", the
// family rules ("scalar index requires bool/int/real/text", "{family} index requires a
// vector field", "invalid {family} descriptor options", "spatial point index requires a
// non-unique Point field", "text index requires a non-unique Text field", "spatial geometry
// index requires a non-unique Geo field"), "per-index tree id 0/1 is reserved", "index name
// and field require 1..128 UTF-8 bytes", "a JSON member name requires 1..128 UTF-8 bytes".
[[nodiscard]] Result<void> check_index_descriptor(const IndexDescriptor& descriptor);

// The payload of `descriptor` after check_index_descriptor's checks (same errors).
[[nodiscard]] Result<std::vector<uint8_t>> encode_index_descriptor_payload(
    const IndexDescriptor& descriptor);

// Validates and encodes the descriptor, notes the index catalog change, then writes copies 0,
// 1 and 2 through the writer. A refusal comes before anything is noted or written; a failed
// put leaves earlier copies in the transaction (the caller poisons the handle). Errors: the
// checks above, Failed / ReadOnly of the writer check, Kernel or Unsupported of a put.
[[nodiscard]] Result<void> encode_index_descriptor(Database& db, const IndexDescriptor& descriptor);

// One 2081-byte record. Errors: the envelope's; Unsupported "index descriptor envelope" (the
// record of another version), "index family {} encoding {}", "index scalar type", "index
// uniqueness option", the option texts of each family, "index lifecycle state/cursor",
// "index expression", "index expression encoding version"; Corrupt "short index descriptor",
// "short {family} index descriptor", "{vector family} index dimension", "short per-index
// tree descriptor tail", "per-index tree id 0/1 is reserved", the string texts of
// decode_index_string, "index expression tail", "version-3/4 index descriptor without an
// expression", "index descriptor identity/trailing bytes".
[[nodiscard]] Result<IndexDescriptor> decode_index_descriptor(kernel::Bytes record);

// The agreed descriptor of copies 0, 1, 2 on a store view (the agreement read), where a copy
// whose id is not `index` counts as damaged. It does not look at the index registry.
[[nodiscard]] Result<IndexDescriptor> read_index_descriptor_replicas(const MainTreeLookup& lookup,
                                                                     IndexId index);

// The descriptor of a registered index in the transaction's view: Failed when the handle is
// poisoned, Kernel(StorePoisoned) when the store is, NotFound "index" without a registry
// record, then read_index_descriptor_replicas.
[[nodiscard]] Result<IndexDescriptor> read_index_descriptor(Database& db, IndexId index);

// One length-prefixed string of a payload at `cursor`, which moves past it. Errors (Corrupt):
// "index string size", "index name/field length" (0 or above 128), "index string bytes",
// the UTF-8 check's text.
[[nodiscard]] Result<std::string> decode_index_string(kernel::Bytes payload, size_t& cursor);

// Appends the six-byte tree tail of a version 2..4 descriptor with a tree (nothing for
// version 1 without one). Errors: InvalidInput "per-index tree id 0/1 is reserved", "index
// descriptor version does not match its tree".
[[nodiscard]] Result<void> encode_index_tree_tail(std::vector<uint8_t>& buffer,
                                                  const IndexDescriptor& descriptor);

}  // namespace zorvial::engine
