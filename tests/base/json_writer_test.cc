// The JSON writer: strings escaped so any bytes stay one string, commas
// between members, and every document read back by a real parser.
#include "base/json_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "support/json_check.h"

namespace harrowix {
namespace {

using testkit::queryJson;

TEST(JsonStringTest, Escapes) {
  struct Case {
    std::string text, written;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"ANNA BELL", "\"ANNA BELL\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\b", "\"a\\\\b\""},
      {"\r\n\t\b\f", "\"\\r\\n\\t\\b\\f\""},
      {std::string("A\0B", 3), "\"A\\u0000B\""},
      {"\x1b[2J\x7f", "\"\\u001b[2J\\u007f\""},
      {"\x1f", "\"\\u001f\""},
      {"M\xC3\xBCller", "\"M\xC3\xBCller\""},  // UTF-8 passes as it is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(jsonString(c.text), c.written);
  }
}

// Every ASCII byte, alone and between quotes, reads back as itself.
TEST(JsonStringTest, EveryAsciiByteReadsBack) {
  JsonWriter json;
  json.beginArray();
  for (int b = 0; b < 128; ++b)
    json.value(std::string(1, static_cast<char>(b)) + "\"");
  json.endArray();
  const testkit::ProcessResult read =
      queryJson(json.text(), "','.join(str(ord(s[0])) for s in d if len(s) == 2 and s[1] == '\"')");
  ASSERT_EQ(read.status, 0) << read.err;
  std::string expected;
  for (int b = 0; b < 128; ++b)
    expected += (b ? "," : "") + std::to_string(b);
  EXPECT_EQ(read.out, expected + "\n");
}

TEST(JsonWriterTest, NestedDocumentParses) {
  JsonWriter json;
  json.beginObject();
  json.key("n").number(-32768);
  json.key("big").number(4294967295LL);
  json.key("yes").flag(true).key("no").flag(false);
  json.key("none").null();
  json.key("date").dateOrNull("2027-01-02");
  json.key("no_date").dateOrNull("");
  json.key("empty").beginArray().endArray();
  json.key("list").beginArray().number(1).beginObject().key("a").value("b").endObject();
  json.beginArray().endArray().endArray();
  json.key("obj").beginObject().endObject();
  json.endObject();
  const testkit::ProcessResult read =
      queryJson(json.text(),
                "[d['n'], d['big'], d['yes'], d['no'], d['none'], d['date'], d['no_date'], "
                "d['empty'], d['list'], d['obj'], sorted(d)]");
  ASSERT_EQ(read.status, 0) << read.err << json.text();
  EXPECT_EQ(read.out,
            "[-32768, 4294967295, True, False, None, '2027-01-02', None, [], [1, {'a': 'b'}, []], "
            "{}, ['big', 'date', 'empty', 'list', 'n', 'no', 'no_date', 'none', 'obj', 'yes']]\n");
}

// The parser itself refuses what the writer must never write.
TEST(JsonWriterTest, TheParserRefusesRawControlBytes) {
  EXPECT_NE(queryJson("[\"a\x01\"]", "d").status, 0);
  EXPECT_NE(queryJson("[1,]", "d").status, 0);
  EXPECT_NE(queryJson("[\"\x8e\"]", "d").status, 0);  // not UTF-8
}

}  // namespace
}  // namespace harrowix
