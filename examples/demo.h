// Sections of the example program; each works in its own subdirectory of the demo
// directory, prints a few lines and answers 0 on success.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <utility>

#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/collections/index_registry.h"

int demo_pages(const std::string& dir);
int demo_store(const std::string& dir);
int demo_rows(const std::string& dir);
int demo_catalog(const std::string& dir);
int demo_collection(const std::string& dir);
int demo_schema(const std::string& dir);
int demo_graph(const std::string& dir);
int demo_text(const std::string& dir);
int demo_vector(const std::string& dir);
int demo_spatial(const std::string& dir);

// Registers the index `request` asks for, builds it over the stored rows and commits
// (demo_index.cpp).
zorvial::engine::IndexId create_built_index(zorvial::engine::Database& db,
                                            const zorvial::engine::IndexRequest& request);

// The value of a result, or the error's text on standard error and exit status 1.
template <class R>
auto check(R r, const char* what) {
  if (!r) {
    std::fprintf(stderr, "%s failed: %s\n", what, r.error().display().c_str());
    std::exit(1);
  }
  if constexpr (!std::is_void_v<typename R::value_type>) return std::move(*r);
}
