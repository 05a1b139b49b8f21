/*
 * Keeps a profile folder to one running copy through an exclusive flock that lasts while the
 * descriptor in fd_ stays open; the file's text only tells a refused copy who holds it.
 */
#include "engine/platform/ProfileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "engine/core/Log.h"

namespace moto {

ProfileLock::~ProfileLock() {
  if (fd_ >= 0) ::close(fd_);
}

bool ProfileLock::acquire(const std::string& profileDir, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(profileDir, ec);
  const std::string path = profileDir + "/motogame.lock";
  // No O_TRUNC, since a refused attempt must leave the holder's process id readable. O_CLOEXEC
  // keeps an exec'd child from inheriting the descriptor and holding the lock on.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "can't open the lock file '" + printable(path) + "': " + std::strerror(errno);
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first because pread and close can overwrite errno.
    const int why = errno;
    char pid[32] = {0};
    const ssize_t n = ::pread(fd, pid, sizeof pid - 1, 0);
    ::close(fd);
    if (why != EWOULDBLOCK) {
      error = "can't lock '" + printable(path) + "': " + std::strerror(why);
      return false;
    }
    std::string other = n > 0 ? std::string(pid, static_cast<size_t>(n)) : "";
    while (!other.empty() && (other.back() == '\n' || other.back() == ' ')) other.pop_back();
    error = "the profile '" + printable(profileDir) + "' is in use by another running copy of the game" +
            (other.empty() ? "" : " (process " + printable(other, 20) + ")") +
            "; give this one a profile of its own with --profile DIR";
    return false;
  }
  // Ours: the file says who holds it.
  const std::string me = std::to_string(::getpid()) + "\n";
  // Emptied first, or a shorter id would leave old digits behind: 99 written over 12345 would
  // leave 45 on a second line.
  if (::ftruncate(fd, 0) == 0) {
    const ssize_t w = ::pwrite(fd, me.data(), me.size(), 0);
    (void)w;
  }
  fd_ = fd;
  return true;
}

}  // namespace moto
