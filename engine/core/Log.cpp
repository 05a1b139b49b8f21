/*
 * Takes each line through write(), which records errors, shows the line on the console if its
 * level allows, then calls the sinks. Errors and console output fold repeats separately: errors by
 * text over the whole run, the console only for back-to-back lines of the same level. A folded
 * console run stays pending until flushConsole() prints its count.
 */
#include "engine/core/Log.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace moto {

std::optional<LogLevel> logLevelNamed(std::string_view name) {
  std::string n(name);
  // tolower is undefined for negative values, which a plain char may hold, hence the cast.
  for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (n == "debug") return LogLevel::Debug;
  if (n == "info") return LogLevel::Info;
  if (n == "warning") return LogLevel::Warning;
  if (n == "error") return LogLevel::Error;
  return std::nullopt;
}

// The limit counts input bytes, not output: one byte can grow to four characters.
std::string printable(std::string_view text, size_t maxBytes) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  const size_t n = text.size() < maxBytes ? text.size() : maxBytes;
  out.reserve(n + 8);
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else if (c == '\\') {
      // Doubled so that a backslash in the text can't pass for the start of an escape.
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

Log::~Log() { flushConsole(); }

void Log::write(LogLevel level, std::string_view line) {
  std::string text(line);
  if (level == LogLevel::Error) keepError(text);
  if (console_ && level >= consoleLevel_) toConsole(level, text);
  // Copy so a sink may remove itself.
  auto sinks = sinks_;
  // A sink removed by another during this loop still gets this line; one added now starts with the
  // next.
  for (auto& e : sinks) e.sink(level, text);
}

void Log::keepError(const std::string& text) {
  ++errorCount_;
  // A flood is one line said again and again: the last one is checked first.
  if (!errors_.empty() && errors_.back() == text) {
    ++errorTimes_.back();
    return;
  }
  auto it = std::find(errors_.begin(), errors_.end(), text);
  if (it != errors_.end()) {
    // errorTimes_ runs parallel to errors_, so both must grow together.
    ++errorTimes_[static_cast<size_t>(it - errors_.begin())];
  } else if (errors_.size() < kMaxKeptErrors) {
    errors_.push_back(text);
    errorTimes_.push_back(1);
  } else {
    // The dropped text isn't remembered, so its repeats count here again.
    ++errorsNotKept_;
  }
}

void Log::printLine(LogLevel level, const std::string& text) {
  const bool toErr = level == LogLevel::Error || level == LogLevel::Warning;
  const char* tag = level == LogLevel::Error ? "error: " : level == LogLevel::Warning ? "warning: " : "";
  std::FILE* out = toErr ? stderr : stdout;
  std::fprintf(out, "%s%s%.*s\n", prefix_.c_str(), tag, static_cast<int>(text.size()), text.data());
  std::fflush(out);
}

void Log::toConsole(LogLevel level, const std::string& text) {
  if (haveLast_ && level == lastLevel_ && text == lastLine_) {
    // A line that never stops still shows now and then that it goes on.
    if (++lastRepeats_ == kConsoleRepeatReport) flushConsole();
    return;
  }
  // The count must come out before the new line, as it speaks of "the line above".
  flushConsole();
  printLine(level, text);
  lastLine_ = text;
  lastLevel_ = level;
  haveLast_ = true;
}

void Log::flushConsole() {
  if (lastRepeats_ > 0)
    printLine(lastLevel_, "(the line above came " + std::to_string(lastRepeats_) +
                              (lastRepeats_ == 1 ? " more time)" : " more times)"));
  lastRepeats_ = 0;
}

void Log::setConsole(bool on) {
  if (!on) flushConsole();
  console_ = on;
  // Forgetting the last line makes the next one print in full even if it is the same.
  haveLast_ = false;
}

int Log::addSink(Sink sink) {
  sinks_.push_back({nextId_, std::move(sink)});
  return nextId_++;
}

void Log::removeSink(int id) {
  std::erase_if(sinks_, [id](const Entry& e) { return e.id == id; });
}

}  // namespace moto
