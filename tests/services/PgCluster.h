#pragma once
// A throwaway PostgreSQL cluster in a temporary folder on a free loopback port,
// started once per test program and stopped at its end. Debian's server
// programs live in /usr/lib/postgresql/<version>/bin; as root they run as the
// "postgres" user, since PostgreSQL refuses to run as root.
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "services/server/Coturn.h"

namespace moto::testing {

class PgCluster {
 public:
  static PgCluster& shared() {
    static PgCluster c;
    return c;
  }
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  // A fresh, empty database; its connection URL.
  std::string newDatabase() {
    std::string name = "t" + std::to_string(++counter_);
    if (!sh(bin_ + "/createdb -h 127.0.0.1 -p " + std::to_string(port_) + " -U moto " + name)) return "";
    return url(name);
  }
  std::string url(const std::string& db) const {
    return "postgresql://moto@127.0.0.1:" + std::to_string(port_) + "/" + db;
  }
  ~PgCluster() {
    if (started_) sh(as_ + bin_ + "/pg_ctl -D " + data_ + " -m immediate -w stop >/dev/null");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

 private:
  PgCluster() {
    bin_ = findBin();
    if (bin_.empty()) {
      error_ = "no PostgreSQL server programs in /usr/lib/postgresql/*/bin (apt-get install postgresql)";
      return;
    }
    char tmpl[] = "/tmp/moto-pg-XXXXXX";
    if (!::mkdtemp(tmpl)) return;
    dir_ = tmpl;
    data_ = dir_ + "/data";
    if (::geteuid() == 0) {
      as_ = "runuser -u postgres -- ";
      sh("chown postgres " + dir_);
    }
    if (!sh(as_ + bin_ + "/initdb -D " + data_ + " -U moto -A trust --no-sync -E UTF8 >" + dir_ + "/initdb.log 2>&1")) {
      error_ = "initdb failed; see " + dir_ + "/initdb.log";
      return;
    }
    // Test programs start clusters side by side: a port taken meanwhile gets another try.
    for (int attempt = 0; attempt < 4 && !started_; ++attempt) {
      port_ = services::freeLoopbackPort(false);
      std::string opts = "-p " + std::to_string(port_) + " -k " + dir_ +
                         " -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off"
                         " -c full_page_writes=off -c max_connections=20 -c shared_buffers=16MB";
      started_ = sh(as_ + bin_ + "/pg_ctl -D " + data_ + " -l " + dir_ + "/server.log -o \"" + opts +
                    "\" -w -t 30 start >/dev/null");
    }
    if (!started_) {
      std::ifstream log(dir_ + "/server.log");
      std::stringstream ss;
      ss << log.rdbuf();
      error_ = "pg_ctl start failed: " + ss.str();
      return;
    }
    ok_ = true;
  }
  static bool sh(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }
  static std::string findBin() {
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator("/usr/lib/postgresql", ec))
      if (std::filesystem::exists(e.path() / "bin/initdb")) return (e.path() / "bin").string();
    return "";
  }
  std::string bin_, dir_, data_, as_, error_;
  int port_ = 0;
  bool ok_ = false, started_ = false;
  std::atomic<int> counter_{0};
};

}  // namespace moto::testing
