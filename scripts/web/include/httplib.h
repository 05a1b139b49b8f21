// The browser build's stand-in for cpp-httplib. A page can't open TCP sockets;
// its HTTP goes through the browser's fetch, which answers asynchronously on the
// main thread, and the services client and the ad transport make blocking calls
// on worker threads. Until they speak fetch, every request here fails at once
// with a reason, so online play and ads are off in the browser build. The game
// starts neither without a services address, which a page is never given.
#pragma once
#include <cstddef>
#include <ctime>
#include <map>
#include <memory>
#include <string>

namespace httplib {

enum class Error { Success = 0, Unknown, Connection, Read, Write, ConnectionTimeout, Canceled };

inline std::string to_string(Error) { return "online services are not in the browser version yet"; }

using Headers = std::multimap<std::string, std::string>;

struct Response {
  int status = 0;
  std::string body;
  std::string get_header_value(const std::string&) const { return {}; }
};

class Result {
 public:
  explicit operator bool() const { return false; }
  const Response* operator->() const { return &response_; }
  const Response& operator*() const { return response_; }
  Error error() const { return Error::Connection; }

 private:
  Response response_;
};

class Client {
 public:
  explicit Client(const std::string&) {}
  bool is_valid() const { return true; }
  void set_connection_timeout(time_t, time_t = 0) {}
  void set_read_timeout(time_t, time_t = 0) {}
  void set_write_timeout(time_t, time_t = 0) {}
  void set_keep_alive(bool) {}
  void set_tcp_nodelay(bool) {}
  void set_ca_cert_path(const char*, const char* = nullptr) {}
  void stop() {}
  Result Get(const std::string&) { return {}; }
  Result Get(const std::string&, const Headers&) { return {}; }
  template <class Receiver>
  Result Get(const std::string&, Receiver&&) { return {}; }
  Result Post(const std::string&, const std::string&, const std::string&) { return {}; }
  Result Post(const std::string&, const Headers&, const std::string&, const std::string&) { return {}; }
  Result Put(const std::string&, const Headers&, const std::string&, const std::string&) { return {}; }
  Result Patch(const std::string&, const Headers&, const std::string&, const std::string&) { return {}; }
  Result Delete(const std::string&, const Headers&, const std::string&, const std::string&) { return {}; }
};

}  // namespace httplib
