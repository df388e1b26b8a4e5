// The driver of a prepared query: the one index walk (or collection scan) that produces its
// candidates, every other filter being tested on them.
//
// DriverPlan is the prepared driver with everything its opener needs; CandidateDriver its
// summary (kind, index or filter position, fallback flag), which pages and plan explanations
// report and whose debug text error messages show; DriverLocator names the order of a
// driver's own walk, for a query ordered by its driver and for resume keys.
//
// Kinds keep their fixed order in all three: CandidateDriver Entities, Scalar, Graph, Spatial,
// Nearest, Geometry, Text, ExactVector, QuantizedVector, VamanaVector, Keys, Membership (and
// Collections, named by the SQL layer's messages and never built here); DriverLocator
// Entity, Scalar, Cell, GeomCell, Key.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/query/model/geometry_cover.h"
#include "core/engine/src/query/model/query_filter.h"
#include "core/engine/src/query/model/ring_ranges.h"
#include "core/engine/src/schema/index_descriptor.h"

namespace zorvial::engine {

// The driver summary's kind codes, in their fixed order.
enum class CandidateDriverKind : uint8_t {
  Entities = 0,
  Scalar = 1,
  Graph = 2,
  Spatial = 3,
  Nearest = 4,
  Geometry = 5,
  Text = 6,
  ExactVector = 7,
  QuantizedVector = 8,
  VamanaVector = 9,
  Keys = 10,
  Membership = 11,
  Collections = 12,
};

// The summary of a prepared driver: its kind, the fallback flag (Spatial, Geometry) and one
// number: the IndexId of an index driver, the filter position of Graph and Membership, nothing
// for Entities and Keys.
struct CandidateDriver {
  CandidateDriverKind kind = CandidateDriverKind::Entities;
  bool fallback_world = false;
  uint64_t value = 0;

  // The structure form, one line per variant: Entities, Keys, Scalar(IndexId(3)),
  // Text(IndexId(3)) and the three vector drivers alike, Graph { filter: 3 },
  // Membership { filter: 0 }, Nearest { index: IndexId(2) },
  // Spatial { index: IndexId(12), fallback_world: false } and Geometry alike. The pretty form
  // spreads the fields over lines.
  void debug(kernel::DebugFmt& f) const;
  std::string debug_text() const { return kernel::debug_string(*this); }
  std::string debug_text_alternate() const { return kernel::debug_string(*this, true); }
  bool operator==(const CandidateDriver&) const = default;
};

// The order of a driver's own walk.
struct DriverLocator {
  enum class Kind : uint8_t { Entity, Scalar, Cell, GeomCell, Key };
  Kind kind = Kind::Entity;
  IndexId index;  // Scalar, Cell and GeomCell

  static DriverLocator entity() { return {}; }
  // "Entity", "Key", "Scalar(IndexId(3))", "Cell(IndexId(4))", "GeomCell(IndexId(5))".
  std::string debug_text() const;
  bool operator==(const DriverLocator&) const = default;
};

// The radius filter a Nearest walk absorbed: its radius bounds the rings.
struct AbsorbedRadius {
  double metres = 0;
  uint64_t position = 0;
};

// The prepared driver.
struct DriverPlan {
  struct Entities {};
  struct Scalar {
    // The filter it was built from; absent for the walk of a Scalar order, whose predicate
    // is a Range with two Unbounded ends.
    std::optional<uint64_t> position;
    IndexDescriptor index;
    ScalarKeyPredicate predicate;
  };
  struct Graph {
    uint64_t position = 0;  // the traversal filter
  };
  struct Spatial {
    PointFilter filter;
    IndexDescriptor index;
    std::vector<HilbertRange> ranges;
    uint64_t position = 0;
    bool fallback_world = false;
  };
  struct Nearest {
    std::optional<AbsorbedRadius> radius;
    IndexDescriptor index;
    double lon = 0;
    double lat = 0;
  };
  struct Geometry {
    IndexDescriptor index;
    std::vector<CellRange> ranges;
    uint64_t position = 0;
    std::array<float, 4> box{};
    bool fallback_world = false;
  };
  struct Text {
    std::optional<uint64_t> position;  // absent when built from a BM25 order
    TextQuery query;
  };
  struct ExactVector {
    IndexDescriptor index;
  };
  struct QuantizedVector {
    IndexDescriptor index;
  };
  struct VamanaVector {
    IndexDescriptor index;
  };
  struct Keys {
    std::optional<uint64_t> position;  // the first Key filter
    ScalarKeyPredicate range;          // Range or Empty
  };
  struct Membership {
    uint64_t position = 0;  // the boolean filter
  };

  std::variant<Entities, Scalar, Graph, Spatial, Nearest, Geometry, Text, ExactVector,
               QuantizedVector, VamanaVector, Keys, Membership>
      data;

  CandidateDriverKind kind() const { return static_cast<CandidateDriverKind>(data.index()); }
  CandidateDriver summary() const;
  // The filter this driver was built from: the position of a Scalar, Text or Keys driver when
  // it has one, the traversal of Graph, the filter of Spatial, Geometry and Membership, the
  // absorbed radius filter of Nearest; none for the others.
  std::optional<uint64_t> built_from() const;
};

// The order of the driver's own walk: Entity for Entities, Graph, Text and Membership; Scalar,
// Cell and GeomCell with the index of a Scalar, Spatial and Geometry walk; Key for Keys.
// REQUIRES: not Nearest or a vector driver, which have no walk order of their own.
DriverLocator driver_locator_for(const DriverPlan& driver);

}  // namespace zorvial::engine
