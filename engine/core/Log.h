#pragma once
// Debug and error lines of one World. Lines go to every attached sink; the
// console sink is on by default, tests attach their own to read what was said.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace moto {

enum class LogLevel { Debug, Error };

// `text` made safe to show in a one-line message: printable ASCII stays, every
// other byte becomes \xNN (tabs and newlines too), and anything past `maxBytes`
// of the original is cut with "...".
std::string printable(std::string_view text, size_t maxBytes = 120);

class Log {
 public:
  using Sink = std::function<void(LogLevel, const std::string&)>;

  void debug(std::string_view line) { write(LogLevel::Debug, line); }
  void error(std::string_view line) { write(LogLevel::Error, line); }
  void write(LogLevel level, std::string_view line);

  // Returns an id for removeSink.
  int addSink(Sink sink);
  void removeSink(int id);
  void setConsole(bool on) { console_ = on; }
  void setPrefix(std::string prefix) { prefix_ = std::move(prefix); }

  // Every error line so far, in order (the run report lists them).
  const std::vector<std::string>& errors() const { return errors_; }

 private:
  struct Entry { int id; Sink sink; };
  std::vector<Entry> sinks_;
  std::vector<std::string> errors_;
  std::string prefix_;
  int nextId_ = 1;
  bool console_ = true;
};

}  // namespace moto
