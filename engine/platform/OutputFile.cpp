#include "engine/platform/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/core/AssetName.h"

namespace moto {

namespace {

std::string errnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool writeAll(int fd, std::string_view bytes, std::string& error) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = errnoText("can't write");
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Opens for writing whatever is at `path` (made when there is nothing):
// -1 with `error` set for a directory, or a FIFO nobody reads (a blocking open
// would wait forever).
int openForWriting(const std::string& path, struct stat& st, std::string& error) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) {
    error = errno == ENXIO ? "is a FIFO that nothing reads" : errno == EISDIR ? "is a directory" : errnoText("can't open");
    return -1;
  }
  if (int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    error = "is a directory";
    return -1;
  }
  return fd;
}

// Into whatever is there already (a device, a FIFO, the target of a link).
bool writeThrough(const std::string& path, std::string_view bytes, std::string& error) {
  struct stat st {};
  int fd = openForWriting(path, st, error);
  if (fd < 0) return false;
  bool ok = writeAll(fd, bytes, error);
  // A regular file behind a link is flushed like one written in place; other
  // targets (a terminal, a pipe) have nothing to flush.
  if (ok && S_ISREG(st.st_mode) && ::fsync(fd) != 0) {
    error = errnoText("can't flush");
    ok = false;
  }
  if (::close(fd) != 0 && ok) {
    error = errnoText("can't close");
    ok = false;
  }
  return ok;
}

mode_t newFileMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

bool replaceAtomically(const std::string& path, std::string_view bytes, mode_t mode, std::string& error) {
  std::string tmp = path + ".tmp-XXXXXX";
  if (tmp.size() > kMaxPathBytes || !pathProblem(tmp).empty()) {
    // No room for a temporary name beside it: write in place.
    return writeThrough(path, bytes, error);
  }
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) {
    error = errno == ENOENT ? "can't be made: its folder doesn't exist" : errnoText("can't create a temporary file beside it");
    return false;
  }
  if (::fchmod(fd, mode) != 0) {
    // mkstemp's 0600 then: not worth failing the write over.
  }
  bool ok = writeAll(fd, bytes, error);
  if (ok && ::fsync(fd) != 0) {
    error = errnoText("can't flush");
    ok = false;
  }
  if (::close(fd) != 0 && ok) {
    error = errnoText("can't close");
    ok = false;
  }
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
    error = errnoText("can't replace it");
    ok = false;
  }
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

}  // namespace

bool writeOutputFile(const std::string& path, std::string_view bytes, std::string& error) {
  if (std::string p = pathProblem(path); !p.empty()) {
    error = "the path " + p;
    return false;
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      error = errnoText("can't look at it");
      return false;
    }
    return replaceAtomically(path, bytes, newFileMode(), error);
  }
  if (S_ISDIR(st.st_mode)) {
    error = "is a directory";
    return false;
  }
  if (S_ISREG(st.st_mode)) return replaceAtomically(path, bytes, st.st_mode & 07777, error);
  return writeThrough(path, bytes, error);
}

OutputStream::~OutputStream() {
  std::string ignored;
  close(ignored);
}

bool OutputStream::open(const std::string& path, std::string& error) {
  std::string ignored;
  close(ignored);
  error_.clear();
  if (std::string p = pathProblem(path); !p.empty()) {
    error = "the path " + p;
    return false;
  }
  struct stat st {};
  int fd = openForWriting(path, st, error);
  if (fd < 0) return false;
  file_ = ::fdopen(fd, "w");
  if (!file_) {
    error = errnoText("can't open");
    ::close(fd);
    return false;
  }
  return true;
}

void OutputStream::write(std::string_view text) {
  if (!file_ || !error_.empty()) return;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) error_ = errnoText("can't write");
}

bool OutputStream::close(std::string& error) {
  if (!file_) return true;
  if (std::fflush(file_) != 0 && error_.empty()) error_ = errnoText("can't write");
  if (std::ferror(file_) && error_.empty()) error_ = "can't write";
  if (std::fclose(file_) != 0 && error_.empty()) error_ = errnoText("can't close");
  file_ = nullptr;
  error = error_;
  return error_.empty();
}

}  // namespace moto
