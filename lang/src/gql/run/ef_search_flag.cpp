/*
 * Keeps one flag per thread; a scope saves the value it finds before overwriting it, so nested
 * scopes unwind correctly.
 */
#include "lang/src/gql/run/ef_search_flag.h"

namespace zorvial::lang {

namespace {
thread_local bool gql_ef_search_in_force = false;
}  // namespace

bool ef_search_in_force() { return gql_ef_search_in_force; }

EfSearchScope::EfSearchScope(bool in_force) : previous_(gql_ef_search_in_force) {
  gql_ef_search_in_force = in_force;
}

EfSearchScope::~EfSearchScope() { gql_ef_search_in_force = previous_; }

}  // namespace zorvial::lang
