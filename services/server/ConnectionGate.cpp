#include "services/server/ConnectionGate.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace moto::services {

namespace {

using Clock = std::chrono::steady_clock;

std::string peerAddress(int sock) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (::getpeername(sock, reinterpret_cast<sockaddr*>(&a), &len) != 0) return "?";
  char buf[INET6_ADDRSTRLEN] = {};
  if (a.ss_family == AF_INET)
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&a)->sin_addr, buf, sizeof buf);
  else if (a.ss_family == AF_INET6)
    ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&a)->sin6_addr, buf, sizeof buf);
  return buf;
}

// A short answer before closing, without waiting on a client that reads nothing.
void answerAndClose(int sock, int status, const char* reason, const char* code, const char* message) {
  std::string body = std::string("{\"error\":{\"code\":\"") + code + "\",\"message\":\"" + message + "\"}}";
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                     "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\n\r\n" + body;
  (void)!::send(sock, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
}

// Where a request's headers end and how long its body is: 0 while the headers
// are not all in; `chunked` when the body's length cannot be known from them.
size_t headerEnd(const char* p, size_t n, size_t& contentLength, bool& chunked) {
  const char* end = static_cast<const char*>(::memmem(p, n, "\r\n\r\n", 4));
  if (!end) return 0;
  size_t head = size_t(end - p) + 4;
  contentLength = 0;
  chunked = false;
  for (size_t i = 0; i < head;) {
    size_t eol = i;
    while (eol + 1 < head && !(p[eol] == '\r' && p[eol + 1] == '\n')) ++eol;
    std::string line(p + i, eol - i);
    for (char& c : line) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (line.rfind("content-length:", 0) == 0) contentLength = std::strtoull(line.c_str() + 15, nullptr, 10);
    if (line.rfind("transfer-encoding:", 0) == 0 && line.find("chunked") != std::string::npos) chunked = true;
    i = eol + 2;
  }
  return head;
}

struct Handed {
  int dup = -1;  // keeps the socket's number ours until the worker is done, so a shutdown hits no other
  std::string address;
  Clock::time_point deadline;
  std::atomic<bool> read{false};
  bool cut = false;
};

thread_local Handed* current = nullptr;

}  // namespace

struct ConnectionGate::Impl {
  GateLimits limits;
  std::function<void(int)> serve;
  int epoll = -1, wake = -1;
  std::thread watcher;
  std::vector<std::thread> workers;

  mutable std::mutex m;
  std::condition_variable workCv;
  bool stopping = false;
  struct Waiting {
    std::string address;
    Clock::time_point deadline;
  };
  std::unordered_map<int, Waiting> waiting;
  std::unordered_map<std::string, int> perAddress;
  std::vector<std::shared_ptr<Handed>> handed;
  std::deque<std::pair<int, std::shared_ptr<Handed>>> ready;
  GateCounts counts;

  void forget(const std::string& address) {
    if (--perAddress[address] <= 0) perAddress.erase(address);
    --counts.open;
  }

  // Under m: the connection has its request (or is TLS with its first bytes): to a worker.
  void handOff(int sock) {
    auto it = waiting.find(sock);
    ::epoll_ctl(epoll, EPOLL_CTL_DEL, sock, nullptr);
    auto h = std::make_shared<Handed>();
    h->dup = ::dup(sock);
    h->address = it->second.address;
    h->deadline = it->second.deadline;
    h->read = !limits.tls;  // plain HTTP: the whole request is in the socket already
    waiting.erase(it);
    handed.push_back(h);
    ready.emplace_back(sock, h);
    workCv.notify_one();
  }

  // Under m: drops a waiting connection, with an answer when it has one.
  void drop(int sock, int status, const char* reason, const char* code, const char* message) {
    auto it = waiting.find(sock);
    ::epoll_ctl(epoll, EPOLL_CTL_DEL, sock, nullptr);
    forget(it->second.address);
    waiting.erase(it);
    if (status)
      answerAndClose(sock, status, reason, code, message);
    else
      ::close(sock);
  }

  // Under m: looks at what a waiting connection has sent, without taking it.
  void check(int sock, std::vector<char>& buf) {
    if (!waiting.count(sock)) return;
    ssize_t n = ::recv(sock, buf.data(), buf.size(), MSG_PEEK | MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      drop(sock, 0, "", "", "");  // gone before its request was in
      return;
    }
    if (n < 0) return;
    if (limits.tls) {
      handOff(sock);
      return;
    }
    size_t length = 0;
    bool chunked = false;
    size_t head = headerEnd(buf.data(), size_t(n), length, chunked);
    if (head == 0 || head > limits.maxHeaderBytes) {
      if (head > limits.maxHeaderBytes || size_t(n) >= limits.maxHeaderBytes)
        drop(sock, 431, "Request Header Fields Too Large", "headers_too_large", "the request's headers are too large");
      return;
    }
    // A body too large or of unknown length is the HTTP layer's to refuse or read.
    if (chunked || length > limits.maxBodyBytes || size_t(n) >= head + length) handOff(sock);
  }

  void watch() {
    std::vector<char> buf(limits.maxHeaderBytes + limits.maxBodyBytes + 1024);
    epoll_event events[64];
    for (;;) {
      int timeoutMs = 250;
      int n = ::epoll_wait(epoll, events, 64, timeoutMs);
      std::lock_guard lock(m);
      if (stopping) return;
      for (int i = 0; i < n; ++i) {
        if (events[i].data.fd == wake) continue;
        check(events[i].data.fd, buf);
      }
      auto now = Clock::now();
      std::vector<int> late;
      for (auto& [sock, w] : waiting)
        if (w.deadline <= now) late.push_back(sock);
      for (int sock : late) {
        ++counts.timedOut;
        drop(sock, 408, "Request Timeout", "request_timeout", "the request did not arrive in time");
      }
      for (auto& h : handed)
        if (!h->cut && !h->read && h->deadline <= now) {
          // A TLS client still handshaking or sending: its worker is freed now.
          h->cut = true;
          ++counts.timedOut;
          ::shutdown(h->dup, SHUT_RDWR);
        }
    }
  }

  void work() {
    for (;;) {
      std::pair<int, std::shared_ptr<Handed>> job;
      {
        std::unique_lock lock(m);
        workCv.wait(lock, [&] { return stopping || !ready.empty(); });
        if (ready.empty()) return;
        job = std::move(ready.front());
        ready.pop_front();
      }
      current = job.second.get();
      try {
        serve(job.first);
      } catch (...) {
        // The HTTP layer answers its own failures; nothing may end the worker.
      }
      current = nullptr;
      std::lock_guard lock(m);
      handed.erase(std::find(handed.begin(), handed.end(), job.second));
      ::close(job.second->dup);
      forget(job.second->address);
    }
  }
};

ConnectionGate::ConnectionGate(GateLimits limits, std::function<void(int)> serve) : impl_(std::make_unique<Impl>()) {
  auto& d = *impl_;
  d.limits = limits;
  d.serve = std::move(serve);
  d.epoll = ::epoll_create1(EPOLL_CLOEXEC);
  d.wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = d.wake;
  ::epoll_ctl(d.epoll, EPOLL_CTL_ADD, d.wake, &ev);
  d.watcher = std::thread([&d] { d.watch(); });
  for (int i = 0; i < std::max(1, limits.workers); ++i) d.workers.emplace_back([&d] { d.work(); });
}

ConnectionGate::~ConnectionGate() {
  stop();
  ::close(impl_->epoll);
  ::close(impl_->wake);
}

void ConnectionGate::admit(int sock) {
  auto& d = *impl_;
  std::string address = peerAddress(sock);
  std::lock_guard lock(d.m);
  if (d.stopping) {
    ::close(sock);
    return;
  }
  if (d.counts.open >= d.limits.maxConnections) {
    ++d.counts.refusedCapacity;
    answerAndClose(sock, 503, "Service Unavailable", "too_many_connections", "the services are busy; try again");
    return;
  }
  int& mine = d.perAddress[address];
  if (mine >= d.limits.maxPerAddress) {
    ++d.counts.refusedPerAddress;
    answerAndClose(sock, 503, "Service Unavailable", "too_many_connections",
                   "too many connections from this address; try again");
    return;
  }
  ++mine;
  ++d.counts.open;
  d.waiting[sock] = {address, Clock::now() + std::chrono::milliseconds(d.limits.requestDeadlineMs)};
  epoll_event ev{};
  // Edge-triggered: the bytes stay in the socket for the HTTP layer, and only
  // new ones wake the watcher again.
  ev.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
  ev.data.fd = sock;
  ::epoll_ctl(d.epoll, EPOLL_CTL_ADD, sock, &ev);
}

void ConnectionGate::stop() {
  auto& d = *impl_;
  {
    std::lock_guard lock(d.m);
    if (d.stopping) return;
    d.stopping = true;
  }
  uint64_t one = 1;
  (void)!::write(d.wake, &one, sizeof one);
  d.workCv.notify_all();
  if (d.watcher.joinable()) d.watcher.join();
  for (auto& w : d.workers)
    if (w.joinable()) w.join();
  std::lock_guard lock(d.m);
  for (auto& [sock, w] : d.waiting) ::close(sock);
  d.waiting.clear();
}

GateCounts ConnectionGate::counts() const {
  std::lock_guard lock(impl_->m);
  return impl_->counts;
}

void ConnectionGate::requestRead() {
  if (current) current->read = true;
}

}  // namespace moto::services
