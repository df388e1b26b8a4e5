// Whether SET LOCAL ef_search is in force for the GQL statement running on this thread: the
// flag a vector seed's plan tests to choose its approximate index over its exact one.
//
// The flag is per thread, since a statement runs on its caller's thread from open to its last
// page: whoever runs a GQL statement sets it for the run with an EfSearchScope, and the
// evaluator reads it. Unset, it answers false.
#pragma once

namespace zorvial::lang {

// True while an EfSearchScope made with `in_force` true is the innermost one on this thread.
bool ef_search_in_force();

// Sets the flag for its lifetime and restores the previous value when it ends. Scopes nest;
// each is made and ended on one thread, innermost first.
class EfSearchScope {
 public:
  explicit EfSearchScope(bool in_force);
  ~EfSearchScope();
  EfSearchScope(const EfSearchScope&) = delete;
  EfSearchScope& operator=(const EfSearchScope&) = delete;

 private:
  bool previous_;
};

}  // namespace zorvial::lang
