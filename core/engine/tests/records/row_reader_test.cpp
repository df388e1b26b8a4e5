#include "core/engine/src/records/row_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "core/engine/src/json/json_text.h"
#include "core/engine/src/records/dense_record.h"
#include "core/engine/src/records/index_value.h"
#include "core/engine/tests/support/row_fixture.h"

namespace zorvial::engine {
namespace row_reader_test {

using testing::field;
using testing::json;
using testing::kind;

std::vector<uint8_t> from_hex(const std::string& text) {
  std::vector<uint8_t> out;
  std::istringstream in(text);
  std::string byte;
  while (in >> byte) out.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
  return out;
}

std::vector<uint8_t> encode(const Layout& l, const char* doc) {
  auto r = encode_record(l, json(doc));
  EXPECT_TRUE(r) << r.error().message();
  return r ? r->bytes : std::vector<uint8_t>{};
}

RowProjection project_all(const Layout& l) {
  RowProjection p;
  for (uint64_t i = 0; i < l.fields.size(); ++i) p.entries.push_back({true, i});
  return p;
}

// decode_record_json's document with `key_member` set to its external key, as JSON text: the
// answer the text writer must give byte for byte.
Result<std::string> decoded_text(RowHandle& h, EntityId entity, kernel::Bytes record,
                                 std::string_view key_member = "_key") {
  DecodedRow row = ZV_TRY(decode_record_json(h, entity, record, nullptr, true));
  row.document.as_object().insert_or_assign(key_member, JsonValue(row.external_key));
  return to_json_text(row.document);
}

// The text writer beside the decoder on one record: the same text after what `out` held, and
// the same external key; or the same error with `out` as it was.
void expect_text_as_decoded(RecordTextWriter& writer, RowHandle& h, EntityId entity,
                            kernel::Bytes record, std::string_view key_member = "_key") {
  auto want = decoded_text(h, entity, record, key_member);
  std::string out = "[";
  auto got = writer.append(h, entity, record, key_member, out);
  if (want) {
    ASSERT_TRUE(got) << got.error().display() << " where the decoder gave " << *want;
    EXPECT_EQ(out, "[" + *want);
    auto key = parse_json_text(*want);
    ASSERT_TRUE(key);
    EXPECT_EQ(*got, key->find(key_member)->as_string());
    return;
  }
  ASSERT_FALSE(got) << "the writer gave " << out << " where the decoder refused with "
                    << want.error().display();
  EXPECT_EQ(got.error().kind(), want.error().kind());
  EXPECT_EQ(got.error().display(), want.error().display());
  EXPECT_EQ(out, "[");
}

const Layout kTextBool{1, {field("t", kind(Kind::Text)), field("b", kind(Kind::Bool))}};

TEST(RowReader, EveryWalkingReaderRefusesDamage) {
  const Layout real{1, {field("r", kind(Kind::Real))}};
  const Layout geo{1, {field("g", kind(Kind::Geo))}};
  const Layout point{1, {field("p", kind(Kind::Point))}};
  const Layout json_col{1, {field("j", kind(Kind::Json))}};
  struct Case {
    const Layout* layout;
    const char* record;
    const char* text;
  };
  const Case cases[] = {
      {&kTextBool, "04 01 61 02", "boolean encoding"},
      {&kTextBool, "05 03 01 61", "invalid field state"},
      {&kTextBool, "05", "truncated record"},
      {&kTextBool, "04 01", "length/count exceeds remaining bytes"},
      {&kTextBool, "04 01 61", "truncated record"},
      {&kTextBool, "04 01 61 01 00", "trailing bytes"},
      {&kTextBool, "06 01 61 01", "truncated record"},
      {&kTextBool, "06 01 61 01 07 00", "extras must be object"},
      {&kTextBool, "06 01 61 01 08 05 01 7A 00", "length/count exceeds remaining bytes"},
      {&kTextBool, "06 01 61 01 08 02 01 7A 00 01 61 00", "unordered/duplicate object key"},
      {&kTextBool, "06 01 61 01 08 02 01 61 00 01 61 00", "unordered/duplicate object key"},
      {&kTextBool, "06 01 61 01 08 01 01 74 00", "declared key in extras"},
      {&kTextBool, "06 01 61 01 08 01 01 7A 09", "unknown"},
      {&kTextBool, "08 01 61 01", "wrong layout"},
      {&kTextBool, "80 80 80 80 40", "layout ID domain"},
      {&kTextBool, "04 01 FF 01", "invalid utf-8"},
      {&kTextBool, "84 00 01 61 01", "noncanonical varint"},
      {&real, "04 00 00 00 00 00 00 F8 7F", "nonfinite float"},
      {&geo, "04 01 09", "invalid binary geometry"},
      {&geo, "04 11 01 00 00 00 00 00 00 F8 7F 00 00 00 00 00 00 00 00", "invalid binary geometry"},
      {&point, "04 00 00 00 00 00 00 F0 7F 00 00 00 00 00 00 00 00", "nonfinite float"},
      {&json_col, "04 09", "unknown"},
      {&json_col, "04 08 02 01 62 00 01 61 00", "unordered"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> record = from_hex(c.record);
    const Layout& l = *c.layout;
    auto expect_text = [&](const std::string& got, const char* reader) {
      EXPECT_NE(got.find(c.text), std::string::npos) << reader << " on " << c.record << ": " << got;
    };
    auto a = read_text_fields(l, record, "zz");
    ASSERT_FALSE(a) << c.record;
    expect_text(a.error().message(), "read_text_fields");
    std::vector<FieldRead> cells;
    std::vector<std::string> requested(l.fields.size(), "x");
    auto b = decode_record_row(l, record, requested, project_all(l), cells);
    ASSERT_FALSE(b) << c.record;
    expect_text(b.error().message(), "decode_record_row");
    auto d = decode_record_document(l, record, nullptr);
    ASSERT_FALSE(d) << c.record;
    expect_text(d.error().message(), "decode_record_document");
    auto v = read_vector_field(l, record, "t", 2);
    ASSERT_FALSE(v) << c.record;
    if (&l != &kTextBool) expect_text(v.error().message(), "read_vector_field");
    if (&l == &kTextBool) {
      auto p = project_record_fields(l, record, "t");
      ASSERT_FALSE(p) << c.record;
      expect_text(p.error().message(), "project_record_fields");
    }
  }
}

// The text writer against the decoder over every field kind: integers at their limits, reals
// (-0.0, huge, tiny, both notations), texts with every escape and with non-ASCII, bools, nulls,
// nested JSON, geometries, points, vectors, absent fields, a stored "_key", and names that sort
// on either side of "_key" (declared in an order that is not the names' order).
TEST(RowReader, TextWriterWritesTheDecodedDocument) {
  const Layout l{
      4,
      {field("__z7_key", kind(Kind::Text)), field("z", kind(Kind::Int)),
       field("Zeta", kind(Kind::Real)), field("a", kind(Kind::Text)), field("_b", kind(Kind::Bool)),
       field("j", kind(Kind::Json)), field("g", kind(Kind::Geo)), field("p", kind(Kind::Point)),
       field("v", Kind::vector(3)), field("n", kind(Kind::Int))}};
  testing::MapRowHandle h;
  h.store_layout(l);
  const char* docs[] = {
      R"({"__z7_key":"k","z":0,"Zeta":-0.0,"a":"","_b":false,"n":-9223372036854775808})",
      R"({"__z7_key":"k\"e\\y\n","z":9223372036854775807,"Zeta":1e300,"n":-1,
          "a":"\"\\\b\f\n\r\t\u0001\u001f\u007f plain text past eight bytes \u0000 end"})",
      R"({"__z7_key":"zé日本🎉","Zeta":5e-324,"a":"zé日本🎉 and a longer run of UTF-8 ünïcödé",
          "_b":true,"j":{"b":[1,{"c":null},-2.5,18446744073709551615,"x\ty"],"a":{},"\u0002":[]}})",
      R"({"__z7_key":"k","Zeta":1e16,"j":[1e-7,0.0001,123456.789,1.7976931348623157e308],
          "g":{"type":"Polygon","coordinates":[[[0,0],[1,0],[1,1],[0,0]]]},
          "p":{"type":"Point","coordinates":[-0.1276,51.5072]},"v":[0.5,-1,1e-3]})",
      R"({"__z7_key":"k","z":null,"Zeta":null,"a":null,"_b":null,"j":null,"g":null,"p":null,
          "v":null,"_key":"stored","A":1,"_":2,"_a":[true],"_kex":3,"_key0":4,"~":{"k":"v"}})",
      R"({"__z7_key":"only the key"})",
      R"({"__z7_key":"k","j":"s","extra":null,"__":"a","b":{"nested":{"deep":[[[]]]}}})",
  };
  RecordTextWriter writer;
  uint64_t sequence = 1;
  for (const char* doc : docs) {
    SCOPED_TRACE(doc);
    EntityId entity{CollectionId{1}, sequence++};
    auto enc = encode_record(l, json(doc));
    ASSERT_TRUE(enc) << enc.error().message();
    for (const VectorSidecarEntry& s : enc->sidecars)
      h.kv[vector_sidecar_key(entity, s.ordinal)] = s.bytes;
    expect_text_as_decoded(writer, h, entity, enc->bytes);
    auto text = decoded_text(h, entity, enc->bytes);
    ASSERT_TRUE(text);
    // The stored "_key" gives way to the external key.
    EXPECT_EQ(text->find("stored"), std::string::npos);
  }
  // A layout that declares only the key: every member comes from the extras, already in name
  // order, with the external key written before, between or after them.
  const Layout key_only{5, {field("__z7_key", kind(Kind::Text))}};
  h.store_layout(key_only);
  const char* extras_docs[] = {
      R"({"__z7_key":"k","A":1,"_":2,"_a":[true],"_kex":3,"_key":"stored","_key0":4,"~":"v"})",
      R"({"__z7_key":"k","_key":"stored"})",
      R"({"__z7_key":"k","zz":"after the key","zzz":"e\"s\\c"})",
      R"({"__z7_key":"k","A":"before the key","B":null})",
      R"({"__z7_key":"k"})",
  };
  for (const char* doc : extras_docs) {
    SCOPED_TRACE(doc);
    EntityId entity{CollectionId{1}, sequence++};
    auto enc = encode_record(key_only, json(doc));
    ASSERT_TRUE(enc) << enc.error().message();
    expect_text_as_decoded(writer, h, entity, enc->bytes);
    auto text = decoded_text(h, entity, enc->bytes);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find("stored"), std::string::npos);
  }
  // The sidecar's errors come through unchanged, and nothing is written.
  EntityId with_vector{CollectionId{1}, 4};
  h.kv.erase(vector_sidecar_key(with_vector, 8));
  auto enc = encode_record(l, json(R"({"__z7_key":"k","v":[1,2,3]})"));
  ASSERT_TRUE(enc);
  expect_text_as_decoded(writer, h, with_vector, enc->bytes);
  h.kv[vector_sidecar_key(with_vector, 8)] = std::vector<uint8_t>(12, 0xFF);
  expect_text_as_decoded(writer, h, with_vector, enc->bytes);
}

// A random JSON value of at most `depth` more levels: every scalar kind, texts with escapes
// and non-ASCII, names that sort on either side of the key members.
JsonValue random_json(std::mt19937_64& rng, int depth);

std::string random_name(std::mt19937_64& rng) {
  static const char* const kNames[] = {"",     "A",    "Zeta",      "_",    "_a",   "_key",
                                       "_kex", "_ke",  "_key0",     "__",   "__z7", "__z7_kez",
                                       "a",    "a\"b", "tab\there", "é",    "日本", "~",
                                       "n",    "name", "note",      "tags", "zz",   "\x01"};
  return kNames[rng() % std::size(kNames)];
}

std::string random_text(std::mt19937_64& rng) {
  static const char* const kPieces[] = {"a", "plain text ", "\"", "\\", "\n", "\x1f",      "\x7f",
                                        "é", "🎉",           "\t", "/",  "\b", "0123456789"};
  std::string text;
  for (uint64_t n = rng() % 12; n > 0; --n) text += kPieces[rng() % std::size(kPieces)];
  return text;
}

JsonValue random_json(std::mt19937_64& rng, int depth) {
  static const double kFloats[] = {
      0.0,    -0.0, 0.5,   -2.25, 1e16, 1e-5, 123456.789, 5e-324, 1.7976931348623157e308,
      0.0001, 3.0,  -1e300};
  switch (rng() % (depth > 0 ? 9 : 7)) {
    case 0:
      return JsonValue();
    case 1:
      return JsonValue(rng() % 2 == 0);
    case 2:
      return JsonValue(static_cast<int64_t>(rng()) >> (rng() % 64));
    case 3:
      return JsonValue(static_cast<uint64_t>(rng() | (uint64_t{1} << 63)));
    case 4:
      return JsonValue(kFloats[rng() % std::size(kFloats)]);
    case 5:
    case 6:
      return JsonValue(random_text(rng));
    case 7: {
      JsonArray items;
      for (uint64_t n = rng() % 4; n > 0; --n) items.push_back(random_json(rng, depth - 1));
      return JsonValue(std::move(items));
    }
    default: {
      JsonObject members;
      for (uint64_t n = rng() % 4; n > 0; --n)
        members.insert_or_assign(random_name(rng), random_json(rng, depth - 1));
      return JsonValue(std::move(members));
    }
  }
}

// The text writer against the decoder on random documents over layouts with no declared
// field, the key alone, and declared fields of every kind in an order unlike their names',
// each written with key members that sort before, between and after the stored names (before
// the stored key too, where the external key is read after the key member's place).
TEST(RowReader, TextWriterMatchesTheDecoderOnRandomDocuments) {
  const Layout layouts[] = {
      {11, {}},
      {12, {field("__z7_key", kind(Kind::Text))}},
      {13,
       {field("z", kind(Kind::Int)), field("note", kind(Kind::Text)), field("A", kind(Kind::Real)),
        field("_b", kind(Kind::Bool)), field("j", kind(Kind::Json)), field("n", kind(Kind::Int))}},
      {14,
       {field("p", kind(Kind::Point)), field("__z7_key", kind(Kind::Text)),
        field("v", Kind::vector(2)), field("_kex", kind(Kind::Text))}},
  };
  const char* const key_members[] = {"_key", "A", "__z7_kex", "~", "note"};
  testing::MapRowHandle h;
  for (const Layout& l : layouts) h.store_layout(l);
  RecordTextWriter writer;
  std::mt19937_64 rng(0x7E47);
  uint64_t sequence = 1;
  int written = 0;
  for (int round = 0; round < 4000; ++round) {
    const Layout& l = layouts[rng() % std::size(layouts)];
    JsonObject doc;
    doc.insert_or_assign("__z7_key", JsonValue(random_text(rng)));
    for (uint64_t n = rng() % 7; n > 0; --n)
      doc.insert_or_assign(random_name(rng), random_json(rng, 3));
    for (const LayoutField& f : l.fields) {
      if (f.name == "__z7_key" || rng() % 3 == 0) continue;
      JsonValue value;
      switch (f.kind.code) {
        case Kind::Int:
          value = JsonValue(static_cast<int64_t>(rng()) >> (rng() % 64));
          break;
        case Kind::Text:
          value = JsonValue(random_text(rng));
          break;
        case Kind::Real:
          value = JsonValue(-1.5 * static_cast<double>(rng() % 1000));
          break;
        case Kind::Bool:
          value = JsonValue(rng() % 2 == 0);
          break;
        case Kind::Json:
          value = random_json(rng, 3);
          break;
        case Kind::Point:
          value = json(R"({"type":"Point","coordinates":[-0.1276,51.5072]})");
          break;
        case Kind::Vector:
          value = json("[0.5,-2]");
          break;
        default:
          break;
      }
      if (rng() % 5 == 0) value = JsonValue();
      doc.insert_or_assign(f.name, std::move(value));
    }
    auto enc = encode_record(l, JsonValue(std::move(doc)));
    if (!enc) continue;  // a declared name drawn with a value its kind refuses
    EntityId entity{CollectionId{1}, sequence++};
    for (const VectorSidecarEntry& s : enc->sidecars)
      h.kv[vector_sidecar_key(entity, s.ordinal)] = s.bytes;
    const char* key_member = key_members[rng() % std::size(key_members)];
    SCOPED_TRACE(::testing::Message() << "layout " << l.layout_id << ", key member " << key_member
                                      << ", round " << round);
    expect_text_as_decoded(writer, h, entity, enc->bytes, key_member);
    ++written;
    // The same record damaged: the same error (or text), and nothing written on an error
    // met after some members were already written.
    std::vector<uint8_t> damaged = enc->bytes;
    if (rng() % 2 == 0) {
      damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
    } else {
      damaged.resize(rng() % damaged.size());
    }
    expect_text_as_decoded(writer, h, entity, damaged, key_member);
  }
  EXPECT_GT(written, 3000);
}

// read_declared_fields declines what one walk could read in another order than one read per
// field: names out of the layout's order, an undeclared name, more than eight.
TEST(RowReader, DeclaredFieldsInOneWalkOnlyInLayoutOrder) {
  const std::vector<uint8_t> record = encode(kTextBool, R"({"t":"x","b":true})");
  std::vector<FieldRead> out = {FieldRead::null()};
  const std::string_view backwards[] = {"b", "t"};
  const std::string_view undeclared[] = {"t", "zz"};
  const std::vector<std::string_view> many(9, "t");
  for (std::span<const std::string_view> names :
       {std::span<const std::string_view>(backwards), std::span<const std::string_view>(undeclared),
        std::span<const std::string_view>(many)}) {
    auto read = read_declared_fields(kTextBool, record, names, out);
    ASSERT_TRUE(read) << read.error().display();
    EXPECT_FALSE(*read);
    EXPECT_EQ(out, std::vector<FieldRead>{FieldRead::null()});
  }
  const std::string_view both[] = {"t", "b"};
  auto read = read_declared_fields(kTextBool, record, both, out);
  ASSERT_TRUE(read && *read);
  EXPECT_EQ(
      out, (std::vector<FieldRead>{FieldRead::of(JsonValue("x")), FieldRead::of(JsonValue(true))}));
}

TEST(RowReader, IntWidthsAndTheWidthTable) {
  const Layout ints{
      1, {field("a", kind(Kind::Int)), field("b", kind(Kind::Int)), field("c", kind(Kind::Int))}};
  // a width 1 (FF = -1), b NULL, c width 8 (i64 maximum): codes 0, 0, 7 in bits 6..8.
  std::vector<uint8_t> record = from_hex("05 26 C0 01 FF 7F FF FF FF FF FF FF FF");
  auto doc = decode_record_document(ints, record, nullptr);
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(*doc, json(R"({"a":-1,"b":null,"c":9223372036854775807})"));
  auto c = read_declared_field(ints, record, "c");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->value, JsonValue(INT64_MAX));
  // All int fields missing still carry their entries.
  auto none = decode_record_document(ints, from_hex("05 00 00 00"), nullptr);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, json("{}"));
  EXPECT_EQ(decode_record_document(ints, from_hex("05 00 00"), nullptr).error().message(),
            "truncated record");
}

TEST(RowReader, DeclaredFieldStopsAtItsTarget) {
  std::vector<uint8_t> record = from_hex("04 01 61 01 EE EE");  // trailing garbage after b
  auto b = read_declared_field(kTextBool, record, "b");
  ASSERT_TRUE(b) << b.error().display();
  EXPECT_EQ(*b, FieldRead::of(JsonValue(true)));
  auto t = read_declared_field(kTextBool, from_hex("04 01 61 07"), "t");  // b damaged, never read
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, FieldRead::of(JsonValue("a")));
  auto bad = read_declared_field(kTextBool, from_hex("04 01 61 07"), "b");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), Error::Kind::Corrupt);
  EXPECT_EQ(bad.error().message(), "dense-v3 row: boolean encoding");
  EXPECT_EQ(read_text_fields(kTextBool, record, "b").error().message(), "trailing bytes");
  // Undeclared names come from the extras through read_text_fields.
  std::vector<uint8_t> extras = encode(kTextBool, R"({"t":"a","x":7,"y":null})");
  EXPECT_EQ(*read_declared_field(kTextBool, extras, "x"), FieldRead::of(JsonValue(7)));
  EXPECT_EQ(*read_declared_field(kTextBool, extras, "y"), FieldRead::null());
  EXPECT_EQ(*read_declared_field(kTextBool, extras, "z"), FieldRead::missing());
  EXPECT_EQ(*read_declared_field(kTextBool, extras, "b"), FieldRead::missing());
  EXPECT_EQ(*read_text_fields(kTextBool, extras, "y"), FieldRead::null());
  EXPECT_EQ(*read_text_fields(kTextBool, encode(kTextBool, R"({"t":null})"), "t"),
            FieldRead::null());
}

TEST(RowReader, ProjectRecordFields) {
  const Layout l{1, {field("t", kind(Kind::Text)), field("n", kind(Kind::Int))}};
  std::vector<uint8_t> record = encode(l, R"({"t":"hello","n":1})");
  auto t = project_record_fields(l, record, "t");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->kind, TextFieldRead::Kind::Text);
  EXPECT_EQ(t->text, "hello");
  EXPECT_GE(t->text.data(), reinterpret_cast<const char*>(record.data()));  // borrowed
  EXPECT_EQ(project_record_fields(l, encode(l, R"({"t":null})"), "t")->kind,
            TextFieldRead::Kind::Null);
  EXPECT_EQ(project_record_fields(l, encode(l, R"({"n":2})"), "t")->kind,
            TextFieldRead::Kind::Missing);
  // Not a declared text field: answered without reading even a corrupt record.
  std::vector<uint8_t> garbage = from_hex("FF FF");
  EXPECT_EQ(project_record_fields(l, garbage, "n")->kind, TextFieldRead::Kind::NotText);
  EXPECT_EQ(project_record_fields(l, garbage, "x")->kind, TextFieldRead::Kind::NotText);
}

TEST(RowReader, VectorField) {
  const Layout l{1, {field("t", kind(Kind::Text)), field("v", Kind::vector(2))}};
  std::vector<uint8_t> with = encode(l, R"({"t":"a","v":[1,2]})");
  EXPECT_EQ(*read_vector_field(l, with, "v", 2), std::optional<uint64_t>(1));
  EXPECT_EQ(*read_vector_field(l, encode(l, R"({"t":"a","v":null})"), "v", 2), std::nullopt);
  EXPECT_EQ(*read_vector_field(l, with, "w", 2), std::nullopt);
  EXPECT_EQ(read_vector_field(l, with, "v", 3).error().message(),
            "historical vector dimension mismatch");
  EXPECT_EQ(read_vector_field(l, with, "t", 2).error().message(),
            "historical vector field kind mismatch");
  std::vector<uint8_t> damaged = with;
  damaged.push_back(0);
  EXPECT_EQ(read_vector_field(l, damaged, "v", 3).error().message(), "trailing bytes");
  auto vec = read_declared_field(l, with, "v");
  ASSERT_TRUE(vec);
  EXPECT_EQ(*vec, FieldRead::vector(1, 2));
}

TEST(RowReader, DecodeRecordRow) {
  const Layout l{
      1, {field("t", kind(Kind::Text)), field("b", kind(Kind::Bool)), field("v", Kind::vector(2))}};
  std::vector<uint8_t> record = encode(l, R"({"t":"a","b":null,"v":[1,2],"x":5,"y":null})");
  RowProjection p;
  p.entries = {{true, 1}, {true, 0}, {true, 4}};
  p.undeclared_requested = true;
  std::vector<std::string> requested = {"b", "t", "x", "x", "v", "y", "z"};
  std::vector<FieldRead> cells(9, FieldRead::of(JsonValue(1)));  // stale cells are replaced
  auto ok = decode_record_row(l, record, requested, p, cells);
  ASSERT_TRUE(ok) << ok.error().message();
  ASSERT_EQ(cells.size(), 7u);
  EXPECT_EQ(cells[0], FieldRead::null());
  EXPECT_EQ(cells[1], FieldRead::of(JsonValue("a")));
  EXPECT_EQ(cells[2], FieldRead::of(JsonValue(5)));
  EXPECT_EQ(cells[3], FieldRead::missing());  // only the first column of a name
  EXPECT_EQ(cells[4], FieldRead::vector(2, 2));
  EXPECT_EQ(cells[5], FieldRead::null());
  EXPECT_EQ(cells[6], FieldRead::missing());
  RowProjection other;
  other.entries = {{true, 0}};
  EXPECT_EQ(decode_record_row(l, record, requested, other, cells).error().message(),
            "projection plan does not match this layout");
}

// A reader of damaged bytes answers a value or Corrupt, nothing else: an engine error of kind
// Corrupt, or a record error (the record codec's own damage report) that names the damage.
// The spatial readers hand the decoded member to the spatial index's own checks, whose
// refusals (a latitude out of range in a damaged coordinate) they return unchanged, as
// InvalidInput; `spatial_check` admits those.
template <typename T>
void expect_value_or_corrupt(const Result<T>& answer, const char* reader,
                             bool spatial_check = false) {
  if (!answer) {
    Error::Kind kind = answer.error().kind();
    EXPECT_TRUE(kind == Error::Kind::Corrupt ||
                (spatial_check && kind == Error::Kind::InvalidInput))
        << reader << " answered " << answer.error().display();
  }
}
template <typename T>
void expect_value_or_corrupt(const RecordResult<T>& answer, const char* reader) {
  if (!answer) {
    EXPECT_FALSE(answer.error().message().empty()) << reader << " named no damage";
  }
}

// Damaged records: every reader answers Corrupt or a well-formed value, never a crash, an
// out-of-bounds read or a hang (the sanitizer build checks the reads); the text writer answers
// exactly what the decoder answers, and writes nothing for a record the decoder refuses.
TEST(RowReaderMutation, DamagedRecordsGiveErrorsOrValues) {
  const Layout l{
      1,
      {field("__z7_key", kind(Kind::Text)), field("n", kind(Kind::Int)),
       field("r", kind(Kind::Real)), field("b", kind(Kind::Bool)), field("j", kind(Kind::Json)),
       field("g", kind(Kind::Geo)), field("p", kind(Kind::Point)), field("v", Kind::vector(2)),
       field("m", kind(Kind::Int))}};
  testing::MapRowHandle h;
  h.store_layout(l);
  const char* docs[] = {
      R"({"__z7_key":"k","n":-300,"r":1.5,"b":true,"j":{"a":[1,{"b":null}],"c":"x"},
          "g":{"type":"MultiPolygon","coordinates":[[[[0,0],[1,0],[1,1],[0,0]]],[]]},
          "p":{"type":"Point","coordinates":[1,2]},"v":[1,2],"m":7,"x":[true,1.25],"y":"z"})",
      R"({"__z7_key":"k2","n":null,"g":{"type":"LineString","coordinates":[[5,5],[6,6]]},"zz":{}})",
      R"({"__z7_key":"","n":9223372036854775807,"m":-1,"j":"s","b":false})",
  };
  EntityId entity{CollectionId{1}, 1};
  std::vector<std::vector<uint8_t>> seeds;
  for (const char* d : docs) {
    auto enc = encode_record(l, json(d));
    ASSERT_TRUE(enc) << enc.error().message();
    for (const VectorSidecarEntry& s : enc->sidecars)
      h.kv[vector_sidecar_key(entity, s.ordinal)] = s.bytes;
    seeds.push_back(enc->bytes);
  }
  IndexDescriptor geo;
  geo.id = IndexId{2};
  geo.family = IndexFamily::SpatialGeometry;
  geo.kind = Kind{Kind::Geo};
  geo.field = "g";
  IndexDescriptor pt = geo;
  pt.family = IndexFamily::SpatialPoint;
  pt.kind = Kind{Kind::Point};
  pt.field = "p";
  RowProjection projection = project_all(l);
  projection.undeclared_requested = true;
  std::vector<std::string> requested = {"__z7_key", "n", "r", "b", "j", "g", "p", "v", "m"};
  requested[0] = "x";
  const char* names[] = {"__z7_key", "n", "j", "g", "v", "m", "x", "y", "zz", "absent"};

  RecordTextWriter writer;
  std::mt19937_64 rng(0x5EED);
  int accepted = 0;
  for (int round = 0; round < 30000; ++round) {
    std::vector<uint8_t> rec = seeds[rng() % seeds.size()];
    switch (rng() % 4) {
      case 0:
        rec[rng() % rec.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
      case 1:
        rec.resize(rng() % rec.size());
        break;
      case 2:
        for (int extra = 1 + rng() % 4; extra > 0; --extra)
          rec.push_back(static_cast<uint8_t>(rng()));
        break;
      default:
        rec[rng() % rec.size()] = static_cast<uint8_t>(rng());
        break;
    }
    const char* name = names[rng() % std::size(names)];
    auto doc = decode_record_document(l, rec, nullptr);
    expect_value_or_corrupt(doc, "decode_record_document");
    if (doc) {
      ASSERT_TRUE(doc->is_object());
      ++accepted;
    }
    expect_value_or_corrupt(read_text_fields(l, rec, name), "read_text_fields");
    expect_value_or_corrupt(read_declared_field(l, rec, name), "read_declared_field");
    expect_value_or_corrupt(project_record_fields(l, rec, name), "project_record_fields");
    expect_value_or_corrupt(read_vector_field(l, rec, "v", 2), "read_vector_field");
    std::vector<FieldRead> cells;
    auto row = decode_record_row(l, rec, requested, projection, cells);
    expect_value_or_corrupt(row, "decode_record_row");
    if (row) {
      ASSERT_EQ(cells.size(), requested.size());
    }
    // One walk over several declared fields answers what one read per field answers: the
    // values, or the error the first failing read meets.
    const std::string_view several[] = {"n", "j", "j", "g", "m"};
    std::vector<FieldRead> together;
    auto walked = read_declared_fields(l, rec, several, together);
    std::vector<FieldRead> apart;
    std::optional<Error> first_error;
    for (std::string_view one : several) {
      auto read = read_declared_field(l, rec, one);
      if (!read) {
        first_error = read.error();
        break;
      }
      apart.push_back(*read);
    }
    if (first_error) {
      ASSERT_FALSE(walked);
      EXPECT_EQ(walked.error().display(), first_error->display());
    } else {
      ASSERT_TRUE(walked) << walked.error().display();
      EXPECT_TRUE(*walked);
      EXPECT_EQ(together, apart);
    }
    auto full = decode_record_json(h, entity, rec, nullptr, true);
    expect_value_or_corrupt(full, "decode_record_json");
    expect_text_as_decoded(writer, h, entity, rec);
    if (full) {
      ASSERT_TRUE(full->document.is_object());
    }
    expect_value_or_corrupt(decode_record_geometry_index(h, geo, entity, rec),
                            "decode_record_geometry_index", true);
    expect_value_or_corrupt(decode_record_point_index(h, pt, 1, rec), "decode_record_point_index",
                            true);
    if (HasFailure()) return;
  }
  // Some mutations (a flipped payload bit, a changed extras value) still decode.
  EXPECT_GT(accepted, 0);
}

}  // namespace row_reader_test
}  // namespace zorvial::engine
