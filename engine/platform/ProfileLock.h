#pragma once
// One running copy of the game per profile: two copies on one profile would
// sign in as the same player and end each other's rooms. The lock is an
// advisory lock on a file in the profile folder, held for as long as the
// program runs; the system lets go of it when the program ends in any way,
// so a file left behind by a copy that crashed is simply taken over.
#include <string>

namespace moto {

class ProfileLock {
 public:
  ProfileLock() = default;
  ProfileLock(const ProfileLock&) = delete;
  ProfileLock& operator=(const ProfileLock&) = delete;
  ~ProfileLock();

  // False when another running copy holds `profileDir`: `error` says so
  // (with that copy's process id when known), or why the lock file failed.
  bool acquire(const std::string& profileDir, std::string& error);
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace moto
