// Why a statement over `FROM ALL` is refused: a SELECT and a DELETE give the same reason.
#pragma once

namespace zorvial::lang {

inline constexpr const char* kFromAllReason =
    "QL_CONTRACT §2: `FROM ALL` is a concatenation driver -- "
    "every collection of the catalog in id order, each an ordinary bounded driver walk, with the "
    "resume key `(collection id, inner rank key)` and the collection id on every returned row. "
    "The driver is NOT built in this slice. What it needs and this slice does not have: a "
    "prepared query compiles its predicates against ONE collection (a predicate names an index, "
    "and an index belongs to a collection), so `FROM ALL` is one "
    "compiled plan per collection plus a refusal naming the collection whose index is missing "
    "-- not one plan over a wider driver. Refused rather than emulated as a loop of "
    "per-collection statements: that is N statements with N budgets and N cursors, which is "
    "neither one bounded walk nor one resumable one.";

}  // namespace zorvial::lang
