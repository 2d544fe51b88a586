// A JSON document written as it is built: objects, arrays, strings, numbers,
// booleans and null, with the commas between members put in for the caller.
// Strings must be UTF-8 already; the writer escapes quotes, backslashes and
// every control character, so no text from the board can end a string.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace harrowix {

// `text` as a JSON string, quotes included: '"' and '\' escaped, bytes 0 to
// 31 and 127 as \uXXXX (or \n, \r, \t, \b, \f), every other byte as it is.
std::string jsonString(std::string_view text);

class JsonWriter {
 public:
  JsonWriter& beginObject();
  JsonWriter& endObject();
  JsonWriter& beginArray();
  JsonWriter& endArray();
  // The name of the next member of the open object.
  JsonWriter& key(std::string_view name);
  JsonWriter& value(std::string_view text);
  JsonWriter& value(const char* text) { return value(std::string_view(text)); }
  JsonWriter& number(int64_t number);
  JsonWriter& flag(bool flag);
  JsonWriter& null();
  // An ISO 8601 date, or null when `iso` is empty (no real date).
  JsonWriter& dateOrNull(const std::string& iso);

  // The document, with a line end after it.
  std::string text() const { return out_ + "\n"; }

 private:
  // The comma before a value, unless it follows a key or opens a container.
  void separate();
  JsonWriter& open(char bracket);
  JsonWriter& close(char bracket);

  std::string out_;
  std::vector<bool> first_;  // per open container: nothing written in it yet
  bool afterKey_ = false;
};

}  // namespace harrowix
