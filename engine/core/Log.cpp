#include "engine/core/Log.h"

#include <cstdio>

namespace moto {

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
  return nextId_++;
}

void Log::removeSink(int id) {
  std::erase_if(sinks_, [id](const Entry& e) { return e.id == id; });
}

}  // namespace moto
