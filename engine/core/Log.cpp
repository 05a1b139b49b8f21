/*
 * Passes each line to the console, if on, and then to the sinks in the order they were added,
 * keeping error lines in errors_ as well. The prefix and the "error: " label appear on the console
 * only.
 */
#include "engine/core/Log.h"

#include <cstdio>

namespace moto {

std::string printable(std::string_view text, size_t maxBytes) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  // The limit counts input bytes; escapes can make the output up to four times as long, plus the
  // dots.
  const size_t n = text.size() < maxBytes ? text.size() : maxBytes;
  out.reserve(n + 8);
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else if (c == '\\') {
      // Doubled, so a literal \x41 in the text can't be mistaken for an escaped byte.
      out += "\\\\";
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  if (n < text.size()) out += "...";
  return out;
}

void Log::write(LogLevel level, std::string_view line) {
  std::string text(line);
  if (level == LogLevel::Error) errors_.push_back(text);
  if (console_) {
    std::FILE* out = level == LogLevel::Error ? stderr : stdout;
    std::fprintf(out, "%s%s%.*s\n", prefix_.c_str(), level == LogLevel::Error ? "error: " : "",
                 static_cast<int>(text.size()), text.data());
    std::fflush(out);
  }
  // Copy so a sink may remove itself.
  auto sinks = sinks_;
  for (auto& e : sinks) e.sink(level, text);
}

int Log::addSink(Sink sink) {
  sinks_.push_back({nextId_, std::move(sink)});
  // Ids keep counting up after a removal, so an old id doesn't come to mean a newer sink.
  return nextId_++;
}

void Log::removeSink(int id) {
  std::erase_if(sinks_, [id](const Entry& e) { return e.id == id; });
}

}  // namespace moto
