/*
 * Builds JSON text by appending to one string, with a stack that holds a flag for each open
 * container. Keys, values and opening brackets first go through separate(), which decides on the
 * comma from that stack and from whether a key was just written; closing brackets skip it. The
 * caller pairs each begin with its end, since closing pops the stack.
 */
#include "base/json_writer.h"

namespace harrowix {

namespace {

constexpr unsigned char kFirstPrintable = 32;
constexpr unsigned char kDelete = 127;

std::string unicodeEscape(unsigned char b) {
  constexpr char kHex[] = "0123456789abcdef";
  return std::string("\\u00") + kHex[b >> 4] + kHex[b & 0xF];
}

}  // namespace

std::string jsonString(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    // Where char is signed, UTF-8 bytes from 128 up would compare as negative, fall below 32 and
    // be escaped; unsigned, they pass through unchanged.
    const auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        quoted += "\\\"";
        break;
      case '\\':
        quoted += "\\\\";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\r':
        quoted += "\\r";
        break;
      case '\t':
        quoted += "\\t";
        break;
      case '\b':
        quoted += "\\b";
        break;
      case '\f':
        quoted += "\\f";
        break;
      default:
        if (b < kFirstPrintable || b == kDelete)
          quoted += unicodeEscape(b);
        else
          quoted += c;
    }
  }
  return quoted + "\"";
}

void JsonWriter::separate() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  // The outermost value has no container around it and so takes no comma.
  if (first_.empty()) return;
  if (!first_.back()) out_ += ',';
  first_.back() = false;
}

JsonWriter& JsonWriter::open(char bracket) {
  separate();
  out_ += bracket;
  // Pushed only after separate() has settled the comma in the enclosing container, whose flag is
  // then already cleared for the next sibling.
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::close(char bracket) {
  out_ += bracket;
  first_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::beginObject() {
  return open('{');
}

JsonWriter& JsonWriter::endObject() {
  return close('}');
}

JsonWriter& JsonWriter::beginArray() {
  return open('[');
}

JsonWriter& JsonWriter::endArray() {
  return close(']');
}

JsonWriter& JsonWriter::key(std::string_view name) {
  separate();
  out_ += jsonString(name) + ':';
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::value(std::string_view text) {
  separate();
  out_ += jsonString(text);
  return *this;
}

JsonWriter& JsonWriter::number(int64_t number) {
  separate();
  out_ += std::to_string(number);
  return *this;
}

JsonWriter& JsonWriter::flag(bool flag) {
  separate();
  out_ += flag ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::null() {
  separate();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::dateOrNull(const std::string& iso) {
  return iso.empty() ? null() : value(std::string_view(iso));
}

}  // namespace harrowix
