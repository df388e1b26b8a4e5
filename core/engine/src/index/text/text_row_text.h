// The indexed text of a row: of a stored row, read under the layout the row was written with,
// so rows of older layouts are indexed as they were stored; of a document being written, from
// its JSON member. Nothing here writes.
//
// stored_row_text reads the field's text; analyze_row_text runs the text analyzer on it;
// analyze_document_text does both for a document.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/engine/src/base/error.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/index/text/analyzer.h"
#include "core/engine/src/json/json.h"
#include "core/engine/src/records/record_value.h"
#include "core/engine/src/records/row_reader.h"
#include "core/engine/src/schema/layout.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

// The member `field` of a record of `layout` (read_text_fields) after the layout's field-list
// check, whose failure is answered as it is.
[[nodiscard]] RecordResult<FieldRead> read_row_text_fields(const Layout& layout,
                                                           kernel::Bytes record,
                                                           std::string_view field);

// The text of member `field` of a stored row, none when it is absent or null. Errors in step
// order: the layout-id read's Corrupt; load_layout's (Failed when the handle is poisoned);
// InvalidInput "historical indexed text field changed kind" when the row's layout declares the
// field with another kind; the field-list check's and the record's messages as Corrupt;
// InvalidInput "historical indexed text field changed kind" for a value that is not text.
[[nodiscard]] Result<std::optional<std::string>> stored_row_text(Database& db,
                                                                 std::string_view field,
                                                                 kernel::Bytes record);

// The analyzed text of member `field` of a stored row, none when it is absent or null.
// Errors: stored_row_text's, then InvalidInput with the analyzer's message when it refuses
// the text.
[[nodiscard]] Result<std::optional<AnalyzedText>> analyze_row_text(Database& db,
                                                                   std::string_view field,
                                                                   kernel::Bytes record);

// The analyzed text of member `field` of `document`, none when the document is none or the
// member is absent or null. Errors: InvalidInput "indexed text field holds a value that is not
// text", then InvalidInput with the analyzer's message when it refuses the text.
[[nodiscard]] Result<std::optional<AnalyzedText>> analyze_document_text(std::string_view field,
                                                                        const JsonValue* document);

}  // namespace zorvial::engine
