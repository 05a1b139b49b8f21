#pragma once
// Debug, info, warning and error lines of one World. Lines go to every
// attached sink whatever their level; the console (on by default) shows lines
// at or above its level: info and up unless asked for debug (`--verbose`,
// MOTOGAME_LOG=debug). Tests attach their own sink to read what was said.
//
// A flood of one line costs nothing: an error is kept once with a count, at
// most kMaxKeptErrors different ones are kept, and the console folds a run of
// identical lines into the first one and a count.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace moto {

// Ordered: a console level shows its own lines and every later one.
enum class LogLevel { Debug, Info, Warning, Error };

// "debug", "info", "warning", "error" (any case); nothing for another word.
std::optional<LogLevel> logLevelNamed(std::string_view name);

// `text` made safe to show in a one-line message: printable ASCII stays, every
// other byte becomes \xNN (tabs and newlines too), and anything past `maxBytes`
// of the original is cut with "...".
std::string printable(std::string_view text, size_t maxBytes = 120);

class Log {
 public:
  using Sink = std::function<void(LogLevel, const std::string&)>;
  static constexpr size_t kMaxKeptErrors = 200;
  static constexpr size_t kConsoleRepeatReport = 1000;

  Log() = default;
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;
  ~Log();

  void debug(std::string_view line) { write(LogLevel::Debug, line); }
  void info(std::string_view line) { write(LogLevel::Info, line); }
  void warning(std::string_view line) { write(LogLevel::Warning, line); }
  void error(std::string_view line) { write(LogLevel::Error, line); }
  void write(LogLevel level, std::string_view line);

  // Returns an id for removeSink.
  int addSink(Sink sink);
  void removeSink(int id);
  void setConsole(bool on);
  void setConsoleLevel(LogLevel level) { consoleLevel_ = level; }
  LogLevel consoleLevel() const { return consoleLevel_; }
  void setPrefix(std::string prefix) { prefix_ = std::move(prefix); }

  // Every different error line so far, in the order first said (the run
  // report lists them), at most kMaxKeptErrors of them.
  const std::vector<std::string>& errors() const { return errors_; }
  // How often each line of errors() was said, in the same order.
  const std::vector<size_t>& errorTimes() const { return errorTimes_; }
  // Every error line said, repeats included.
  size_t errorCount() const { return errorCount_; }
  // Error lines said that are not in errors() (different lines past the limit).
  size_t errorsNotKept() const { return errorsNotKept_; }

  // Writes out a pending "repeated" count on the console.
  void flushConsole();

 private:
  struct Entry { int id; Sink sink; };
  void keepError(const std::string& text);
  void toConsole(LogLevel level, const std::string& text);
  void printLine(LogLevel level, const std::string& text);

  std::vector<Entry> sinks_;
  std::vector<std::string> errors_;
  std::vector<size_t> errorTimes_;
  size_t errorCount_ = 0;
  size_t errorsNotKept_ = 0;
  std::string prefix_;
  // The console's last line, and how often it came again since it was shown.
  std::string lastLine_;
  LogLevel lastLevel_ = LogLevel::Debug;
  size_t lastRepeats_ = 0;
  bool haveLast_ = false;
  int nextId_ = 1;
  bool console_ = true;
  LogLevel consoleLevel_ = LogLevel::Info;
};

}  // namespace moto
