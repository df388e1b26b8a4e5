/*
 * Holds the state of a horizontal fold and the keyed hash and equality of its set of seen values.
 * Folding steps and list building return an unsupported error, while type inference hands back its
 * starting type.
 */
#include "lang/src/gql/scalar/horizontal_aggregates.h"

namespace zorvial::lang {

using engine::GqlType;
using engine::GqlValue;

QlResult<GqlValue> build_list_value(std::vector<GqlValue>) {
  return std::unexpected(QlError::unsupported("GQL lists are not built yet"));
}

std::expected<GqlType, std::pair<GqlType, GqlType>> infer_list_element_type(
    std::span<const GqlValue>, GqlType start) {
  return start;
}

QlResult<std::optional<std::span<const GqlValue>>> HorizontalFold::items_of(uint8_t,
                                                                            const GqlValue&) {
  return std::unexpected(QlError::unsupported("GQL horizontal aggregates are not built yet"));
}

// The hash keys are taken once and kept in the set's hash functor, so a value hashes the same way
// throughout one fold.
HorizontalFold::HorizontalFold(uint8_t function, bool distinct)
    : function_(function), distinct_(distinct), seen_(0, ValueHash{engine::fresh_hash_keys()}) {}

HorizontalFold HorizontalFold::start(uint8_t function, bool distinct) {
  return HorizontalFold(function, distinct);
}

QlResult<void> HorizontalFold::add(GqlValue) {
  return std::unexpected(QlError::unsupported("GQL horizontal aggregates are not built yet"));
}

QlResult<GqlValue> HorizontalFold::finish() {
  return std::unexpected(QlError::unsupported("GQL horizontal aggregates are not built yet"));
}

size_t HorizontalFold::ValueHash::operator()(const GqlValue& value) const {
  engine::SipHasher13 hasher(keys);
  value.hash(hasher);
  return static_cast<size_t>(hasher.finish());
}

// Equality must agree with ValueHash: values that cmp reports as 0 have to hash alike, or the set
// would keep both.
bool HorizontalFold::ValueEqual::operator()(const GqlValue& a, const GqlValue& b) const {
  return GqlValue::cmp(a, b) == 0;
}

}  // namespace zorvial::lang
