/*
 * Builds JSON text in out_ as the calls arrive, with commas placed by separate(), which values,
 * keys and container openings go through first. first_ holds one flag per open container and
 * afterKey_ marks a key waiting for its value. The caller must balance begins and ends and give
 * each key in an object a value; nothing here checks it.
 */
#include "engine/core/JsonWriter.h"

#include <cmath>
#include <cstdio>

namespace moto {

// In {"a":1,"b":2} key a clears the object's first flag, value 1 uses up afterKey_ and adds no
// comma, and key b finds the flag cleared and writes one.
void JsonWriter::separate() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_ += ',';
    first_.back() = false;
  }
}

JsonWriter& JsonWriter::beginObject() {
  separate();
  out_ += '{';
  first_.push_back(true);
  return *this;
}
JsonWriter& JsonWriter::endObject() {
  // No separate() here, as a closing bracket takes no comma. The pop needs a container to be open
  // and brings back the flag of the enclosing one.
  out_ += '}';
  first_.pop_back();
  return *this;
}
JsonWriter& JsonWriter::beginArray() {
  separate();
  out_ += '[';
  first_.push_back(true);
  return *this;
}
JsonWriter& JsonWriter::endArray() {
  out_ += ']';
  first_.pop_back();
  return *this;
}
JsonWriter& JsonWriter::key(std::string_view k) {
  separate();
  out_ += quote(k);
  out_ += ':';
  afterKey_ = true;
  return *this;
}
JsonWriter& JsonWriter::value(double v) {
  separate();
  if (!std::isfinite(v)) {
    out_ += "null";  // JSON has no infinities
    return *this;
  }
  char buf[32];
  // Nine significant digits are enough to read a float back exactly (0.1f is written as
  // 0.100000001); a double can lose its last digits.
  std::snprintf(buf, sizeof buf, "%.9g", v);
  out_ += buf;
  return *this;
}
JsonWriter& JsonWriter::value(int v) { return value(static_cast<long long>(v)); }
JsonWriter& JsonWriter::value(long long v) {
  separate();
  out_ += std::to_string(v);
  return *this;
}
JsonWriter& JsonWriter::value(bool v) {
  separate();
  out_ += v ? "true" : "false";
  return *this;
}
JsonWriter& JsonWriter::value(std::string_view v) {
  separate();
  out_ += quote(v);
  return *this;
}
JsonWriter& JsonWriter::null() {
  separate();
  out_ += "null";
  return *this;
}
JsonWriter& JsonWriter::raw(std::string_view json) {
  // The text goes in unchecked, so malformed JSON here spoils the whole output.
  separate();
  out_ += json;
  return *this;
}

std::string JsonWriter::quote(std::string_view s) {
  std::string o = "\"";
  // Unsigned, so that UTF-8 bytes from 0x80 up don't compare as negative and get escaped; they
  // pass through unchanged.
  for (unsigned char c : s) {
    switch (c) {
      case '"': o += "\\\""; break;
      case '\\': o += "\\\\"; break;
      case '\n': o += "\\n"; break;
      case '\r': o += "\\r"; break;
      case '\t': o += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          o += buf;
        } else {
          o += static_cast<char>(c);
        }
    }
  }
  o += '"';
  return o;
}

}  // namespace moto
