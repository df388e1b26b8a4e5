/*
 * Chooses the line by whether there are any reasons; their wording is printed as given.
 */
#include "lang/src/explain/explain_rebind_line.h"

namespace zorvial::lang {

std::string explain_rebind_line(std::span<const std::string> rebind_reasons) {
  if (rebind_reasons.empty())
    return "rebind: yes -- every $n is a typed slot, so new parameters are written into this "
           "same plan\n";
  std::string joined;
  for (const std::string& reason : rebind_reasons) {
    // Reasons "a" and "b" become "a; b", and the fixed text after them starts with its own
    // semicolon.
    if (!joined.empty()) joined += "; ";
    joined += reason;
  }
  return "rebind: no -- " + joined +
         "; a new parameter list is COMPILED again from the parsed statement (never re-parsed)\n";
}

}  // namespace zorvial::lang
