// The vector walks: the ExactVector, QuantizedVector and VamanaVector alternatives of the
// cursor loop. Each enumerates the records of one vector index in key order and turns each
// into a candidate that carries the record's bytes with the index's id, so that a consumer
// scoring with the same index reads the record no second time. They compute no distance.
//
// Records (keys end with ord(sequence) or ord(node id), which must end the key):
//   exact locator    's' ord(index) ord(sequence)  value: the row's sidecar locator
//   quantized entry  'y' ord(index) ord(sequence)  value: a quantized record, any length here
//   Vamana node      '}' ord(index) ord(node id)   node 0: the graph header, skipped; others:
//                                                  a quantized record of dimension + 14 bytes
//   row (keys only)  '@' ord(collection) ord(sequence)
//
// The exact walk yields the rows with a vector in sequence order, then, when VectorlessRows is
// attached, the rows of the collection without a locator in sequence order: a merge of the row
// keys with a second pass over the locator keys, holding one pending locator and no set.
//
// Budget: every read is charged before it is made (one meter step, then one unit), also the
// read that meets the end, a key past the prefix or the Vamana header: vector_locators for a
// locator, entry or node, primary_reads for a row key. The one uncharged read is the first of
// the second locator pass. A walk over its end answers the end without a charge, except an
// exact walk with VectorlessRows, whose row cursor is read (and charged) once more each call.
//
// After an error no flag is set; a record whose key or length failed has been read past, a
// refused charge leaves its cursor where it was. Vector values are not checked here.
#pragma once

#include <optional>

#include "core/engine/src/base/error.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/query/access/driver_walk.h"
#include "core/engine/src/query/model/candidate.h"

namespace zorvial::engine {

// The next row of an exact walk: with its locator value as ExactLocator, or (VectorlessRows)
// without walk data; none at the end. Errors: Corrupt "exact vector locator key" (a sequence
// of 0 or bytes after it), "entity identity" (the same of a row key), decode_ord_u64's texts;
// the reads' Kernel and Unsupported; the meter's Cancelled and BudgetExceeded
// (VectorLocators, PrimaryReads, Deadline).
[[nodiscard]] QResult<std::optional<Candidate>> exact_vector_step(ExactVectorWalk& walk,
                                                                  BudgetMeter& meter);

// The next entry of a quantized index as a QuantizedRecord (its value as stored); none at the
// end. Errors: Corrupt "quantized vector entry key", decode_ord_u64's texts, the reads' and the
// meter's as exact_vector_step.
[[nodiscard]] QResult<std::optional<Candidate>> quantized_vector_step(QuantizedVectorWalk& walk,
                                                                      BudgetMeter& meter);

// The next node of a Vamana index as a QuantizedRecord of its first `record_len` bytes; none
// at the end. Errors: Corrupt "vamana node key" (bytes after the node id), "vamana node record
// length" (a value shorter than record_len), decode_ord_u64's texts, the reads' and the
// meter's as exact_vector_step.
[[nodiscard]] QResult<std::optional<Candidate>> vamana_vector_step(VamanaVectorWalk& walk,
                                                                   BudgetMeter& meter);

}  // namespace zorvial::engine
