// This folder: the emulated catalog relations client tools read (information_schema,
// pg_catalog, the public geometry_columns and spatial_ref_sys, the db_ relations): their names,
// columns and OIDs (this file), the snapshot of the catalog their rows are built from, the rows
// of each relation, and the listings answered from them at prepare (catalog_value_text.h).
//
// catalog_view: the relation a FROM name denotes, bare (pg_class) or qualified with a point
// (pg_catalog.pg_class), ASCII case-insensitive; none when it names no catalog relation. The bare
// names `tables` and `columns` stay free for user tables.
//
// The emulated OIDs: catalog_oid is the 64-bit FNV-1a hash of the text reduced into
// 16,385 ..= 2,000,016,384; relation_oid and namespace_oid build on it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "lang/src/sql/bind/compile_seams.h"

namespace zorvial::lang {

// The 21 relations, in lookup order.
std::span<const CatalogRelation> catalog_relations();

std::optional<CatalogRelation> catalog_view(std::string_view name);

uint64_t catalog_oid(std::string_view text);
uint64_t relation_oid(std::string_view schema, std::string_view name);
uint64_t namespace_oid(std::string_view schema);

}  // namespace zorvial::lang
