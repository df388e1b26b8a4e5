/*
 * Builds and takes apart the internal name form. Joining folds every spelling of the public schema
 * to the bare name, and splitting a bare name gives back lower-case "public". The two printable
 * forms differ only in the character that replaces the first NUL byte.
 */
#include "lang/src/base/qualified_name.h"

namespace zorvial::lang {
namespace {

constexpr std::string_view qualified_name_public = "public";

bool qualified_name_is_public(std::string_view schema) {
  if (schema.size() != qualified_name_public.size()) return false;
  for (std::size_t at = 0; at < schema.size(); ++at) {
    char c = schema[at];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != qualified_name_public[at]) return false;
  }
  return true;
}

}  // namespace

std::string qualify_name(std::string schema, std::string name) {
  // PUBLIC and orders give plain orders, the same text an unqualified name has; Sales and orders
  // keep the schema's letter case.
  if (qualified_name_is_public(schema)) return name;
  schema.push_back('\0');
  schema.append(name);
  return schema;
}

std::pair<std::string_view, std::string_view> split_qualified_name(std::string_view qualified) {
  std::size_t nul = qualified.find('\0');
  if (nul == std::string_view::npos) return {qualified_name_public, qualified};
  // The name starts one past the NUL byte, so neither part contains the separator.
  return {qualified.substr(0, nul), qualified.substr(nul + 1)};
}

namespace {

std::string qualified_name_joined(std::string_view qualified, char separator) {
  std::string out(qualified);
  if (std::size_t nul = out.find('\0'); nul != std::string::npos) out[nul] = separator;
  return out;
}

}  // namespace

std::string display_qualified_name(std::string_view qualified) {
  return qualified_name_joined(qualified, '.');
}

std::string flatten_qualified_name(std::string_view qualified) {
  return qualified_name_joined(qualified, '_');
}

}  // namespace zorvial::lang
