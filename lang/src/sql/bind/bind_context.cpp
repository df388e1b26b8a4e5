#include "lang/src/sql/bind/bind_context.h"

namespace zorvial::lang {

void SlotValue::debug(DebugFmt& f) const {
  switch (value.index()) {
    case 0:
      f.text("Nullish");
      return;
    case 1:
      f.tuple("Text", [&](DebugFmt& g) { g.quoted(std::get<1>(value)); });
      return;
    case 2:
      f.tuple("I64", [&](DebugFmt& g) { g.number(std::get<2>(value)); });
      return;
    case 3:
      f.tuple("F64", [&](DebugFmt& g) { debug_float(g, std::get<3>(value)); });
      return;
    default:
      f.tuple("Bool", [&](DebugFmt& g) { debug_bool(g, std::get<4>(value)); });
      return;
  }
}

}  // namespace zorvial::lang
