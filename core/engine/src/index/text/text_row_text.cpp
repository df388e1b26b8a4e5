/*
 * Gets the analyzed text of one field by two paths that meet in analyze_indexed_text. For a stored
 * record, the layout id read from its bytes selects the layout, which governs how the field is
 * read before the text goes to the analyzer. For a JSON document, the member found by name goes
 * there directly. On both paths an empty optional means there is nothing to index, while a value
 * of another kind is an error, so a caller can tell the two apart.
 */
#include "core/engine/src/index/text/text_row_text.h"

#include "core/engine/src/catalog/collections/layout_records.h"
#include "core/engine/src/records/dense_record.h"
#include "core/engine/src/records/layout_descriptor.h"

namespace zorvial::engine {

namespace {

Error changed_kind() { return Error::invalid_input("historical indexed text field changed kind"); }

// An accepted text gives a filled optional, which leaves the empty one to mean absent or null.
Result<std::optional<AnalyzedText>> analyze_indexed_text(std::string_view text) {
  AnalyzerResult<AnalyzedText> analyzed = analyze_text(text);
  if (!analyzed)
    return std::unexpected(Error::invalid_input(std::string(analyzed.error().message)));
  return std::optional<AnalyzedText>(std::move(*analyzed));
}

}  // namespace

RecordResult<FieldRead> read_row_text_fields(const Layout& layout, kernel::Bytes record,
                                             std::string_view field) {
  ZV_TRY(validate_layout_fields(layout.fields));
  return read_text_fields(layout, record, field);
}

Result<std::optional<std::string>> stored_row_text(Database& db, std::string_view field,
                                                   kernel::Bytes record) {
  uint32_t layout_id = ZV_TRY(record_layout_id(record));
  LayoutRef layout = ZV_TRY(load_layout(db, layout_id));
  // The declared kind is tested before the record's fields are read, so a row whose layout gives
  // the field another kind fails even if it holds null there. A field the layout does not declare
  // falls through to the read below.
  for (const LayoutField& declared : layout->fields) {
    if (declared.name == field) {
      if (declared.kind.code != Kind::Text) return std::unexpected(changed_kind());
      break;
    }
  }
  FieldRead read = ZV_TRY(corrupt_on_error(read_row_text_fields(*layout, record, field)));
  switch (read.kind) {
    case FieldRead::Kind::Missing:
    case FieldRead::Kind::Null:
      return std::optional<std::string>{};
    case FieldRead::Kind::Value:
      // A null can also arrive inside a Value read, and it counts as no text just like the Null
      // kind.
      if (read.value.is_null()) return std::optional<std::string>{};
      if (read.value.is_string()) return std::optional<std::string>(read.value.as_string());
      break;
    case FieldRead::Kind::Vector:
      break;
  }
  return std::unexpected(changed_kind());
}

Result<std::optional<AnalyzedText>> analyze_row_text(Database& db, std::string_view field,
                                                     kernel::Bytes record) {
  std::optional<std::string> text = ZV_TRY(stored_row_text(db, field, record));
  if (!text) return std::optional<AnalyzedText>();
  return analyze_indexed_text(*text);
}

Result<std::optional<AnalyzedText>> analyze_document_text(std::string_view field,
                                                          const JsonValue* document) {
  const JsonValue* member = document ? document->find(field) : nullptr;
  if (!member || member->is_null()) return std::optional<AnalyzedText>();
  if (!member->is_string())
    return std::unexpected(
        Error::invalid_input("indexed text field holds a value that is not text"));
  return analyze_indexed_text(member->as_string());
}

}  // namespace zorvial::engine
