#pragma once
// Writing the files a run leaves behind (--report, --screenshot) so that no
// path given on the command line is ever destroyed: a regular file (or a new
// one) is replaced atomically through a temporary file beside it, so a half
// written file never appears; anything else that can be written (a symlink, a
// device such as /dev/stdout, a FIFO) is written through, never replaced; a
// directory is refused.
#include <cstdio>
#include <string>
#include <string_view>

namespace moto {

// False with `error` set (one line, without the path) when `bytes` could not
// all be written.
bool writeOutputFile(const std::string& path, std::string_view bytes, std::string& error);

// A file written line by line as a run goes (--trace): in place, so what was
// written survives the process being killed; a directory is refused and a FIFO
// nothing reads fails at once rather than waiting. Every write error is kept
// and reported by close().
class OutputStream {
 public:
  OutputStream() = default;
  ~OutputStream();
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  bool open(const std::string& path, std::string& error);
  bool isOpen() const { return file_ != nullptr; }
  void write(std::string_view text);
  // Flushes and closes; false with `error` set when anything written since
  // open() was lost.
  bool close(std::string& error);

 private:
  std::FILE* file_ = nullptr;
  std::string error_;
};

}  // namespace moto
