// Candidate: what one step of a driver walk yields, with the walk's own data about it
// (WalkData), the text walk's per-term frequencies (TextEvidence) and the reached rows of a
// graph traversal that a Graph walk hands out (GraphResult).
//
// A candidate names one row (`entity`). The walk fills only the parts its own source knows;
// later stages (the residual filters, the row cursor, the ranking) read them instead of
// reading the index or the row again, and the row cursor writes `stored_row` and
// `row_admitted`. The caller owns a candidate once the walk has answered it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/json/json.h"

namespace zorvial::engine {

// Where a text walk's candidates come from: the text filter at a position, or (no position)
// the query of a Bm25 order.
struct TextEvidenceSource {
  std::optional<uint64_t> filter;
  bool operator==(const TextEvidenceSource&) const = default;
};

// The frequencies a text walk found for one candidate: slot i is term i's frequency in the
// row (0 when absent); slots at or past `term_count` are 0.
struct TextEvidence {
  inline static constexpr size_t kSlots = 8;
  TextEvidenceSource source;
  std::array<uint32_t, kSlots> frequencies{};
  uint8_t term_count = 0;
  bool operator==(const TextEvidence&) const = default;
};

// The position of a candidate in its walk's own index, which later stages reuse instead of
// reading the index or the row again; alternatives in their fixed order.
struct WalkData {
  struct ScalarPostingKey {
    IndexId index;
    std::vector<uint8_t> value_key;  // the entry's encoded value key, no prefix or sequence
    bool operator==(const ScalarPostingKey&) const = default;
  };
  struct ExactLocator {
    IndexId index;
    std::vector<uint8_t> locator;  // the locator record's value
    bool operator==(const ExactLocator&) const = default;
  };
  struct QuantizedRecord {
    IndexId index;
    std::vector<uint8_t> record;
    bool operator==(const QuantizedRecord&) const = default;
  };
  struct PointPosting {
    uint32_t hilbert = 0;
    IndexId index;
    double lon = 0;
    double lat = 0;
    bool operator==(const PointPosting&) const = default;
  };
  struct CellPosting {
    uint8_t level = 0;
    uint32_t hilbert = 0;
    IndexId index;
    bool operator==(const CellPosting&) const = default;
  };
  struct MappingKey {
    std::vector<uint8_t> external_key;
    bool operator==(const MappingKey&) const = default;
  };
  struct NearestPoint {
    IndexId index;
    double metres = 0;
    double lon = 0;
    double lat = 0;
    bool operator==(const NearestPoint&) const = default;
  };

  std::variant<ScalarPostingKey, ExactLocator, QuantizedRecord, PointPosting, CellPosting,
               MappingKey, NearestPoint>
      data;
  bool operator==(const WalkData&) const = default;
};

// A shared, read-only edge property document.
using EdgeDocument = std::shared_ptr<const JsonValue>;

struct Candidate {
  // The filter the walk itself decided for this row; the residual tests skip it.
  std::optional<uint64_t> satisfied_filter;
  std::optional<TextEvidence> text_evidence;  // Text walks only
  std::optional<std::vector<uint8_t>> stored_row;
  std::optional<WalkData> walk_data;
  EntityId entity;
  EdgeDocument edge_document;  // Graph walks only; null when absent
  // The row cursor's answer; walks leave it absent. True only for a row that admits_row
  // Admitted, or that it left Undecided and admits_candidate then admitted.
  std::optional<bool> row_admitted;
};

// One row that a graph traversal reached, with the properties of the edge it came by when the
// caller asked for them.
struct GraphResult {
  uint64_t sequence = 0;
  CollectionId collection;
  EdgeDocument edge_document;
};

}  // namespace zorvial::engine
