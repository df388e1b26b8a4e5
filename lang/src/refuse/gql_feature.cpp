/*
 * Maps each path mode to static text; a value outside the enum gives an empty view.
 */
#include "lang/src/refuse/gql_feature.h"

namespace zorvial::lang {

std::string_view name(GqlFeature feature) {
  switch (feature) {
    case GqlFeature::Walk:
      return "Walk";
    case GqlFeature::Trail:
      return "Trail";
    case GqlFeature::Acyclic:
      return "Acyclic";
  }
  return {};
}

}  // namespace zorvial::lang
