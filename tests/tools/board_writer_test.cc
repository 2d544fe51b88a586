// The board writer never writes past the end of a record: a text or number
// that runs over stops at the record's end, or at the end of a file cut
// short, and every byte outside the record keeps its value.
#include "boardwriter/board_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "bbsfiles/layouts.h"

namespace harrowix::boardwriter {
namespace {

constexpr uint8_t kUntouched = 0xEE;

TEST(RecordWriterTest, ATextStopsAtTheEndOfItsRecord) {
  struct Case {
    size_t fileSize, recordSize, index, field;
    std::string text;
    size_t writtenAt, writtenCount;  // where the length byte and text land
  };
  const Case cases[] = {
      {30, 10, 0, 2, "AB", 2, 3},           // fits
      {30, 10, 1, 4, "ABCDEFGHIJ", 14, 6},  // runs into the next record
      {25, 10, 2, 2, "ABCDEFGHIJ", 22, 3},  // the last record, cut short by the file
      {25, 10, 2, 5, "AB", 25, 0},          // the field lies past the end of the file
      {25, 10, 3, 0, "AB", 30, 0},          // so does the whole record
      {176, config::kRecordSize, 0, config::kMailDirectory, "C:\\BBS\\MAIL\\", 164, 12},
  };
  for (const Case& c : cases) {
    Bytes file(c.fileSize, kUntouched);
    RecordWriter(file, c.recordSize, c.index).text(c.field, c.text);
    Bytes expected(c.fileSize, kUntouched);
    const std::string stored = static_cast<char>(c.text.size()) + c.text;
    for (size_t i = 0; i < c.writtenCount; ++i)
      expected[c.writtenAt + i] = static_cast<uint8_t>(stored[i]);
    EXPECT_EQ(file, expected) << c.text << " in record " << c.index;
  }
}

TEST(RecordWriterTest, ANumberStopsAtTheEndOfItsRecord) {
  Bytes file(20, kUntouched);
  RecordWriter(file, 10, 0).number(9, 0x1234).byte(10, 0);
  Bytes expected(20, kUntouched);
  expected[9] = 0x34;
  EXPECT_EQ(file, expected);
}

}  // namespace
}  // namespace harrowix::boardwriter
