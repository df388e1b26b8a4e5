// The default name of the index behind a UNIQUE constraint: "{flat table}_{column}_key", the
// table flattened as generated index names take it (schema_name outside "public") and the
// column as written.
#pragma once

#include <string>
#include <string_view>

namespace zorvial::lang {

// unique_key_index_name("crm\0users", "email") is "crm_users_email_key"; of the bare name users
// it is "users_email_key".
std::string unique_key_index_name(std::string_view table, std::string_view column);

}  // namespace zorvial::lang
