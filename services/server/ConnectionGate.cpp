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
  int served = 0;  // requests before this one on the connection
  bool keepable = false;  // its request was read here whole, so the next one starts where it ends
  Clock::time_point deadline;
  std::atomic<bool> read{false};
  bool cut = false;
};

thread_local Handed* current = nullptr;

}  // namespace

struct ConnectionGate::Impl {
  GateLimits limits;
  std::function<bool(int, bool)> serve;
  int epoll = -1, wake = -1;
  std::thread watcher;
  std::vector<std::thread> workers;

  mutable std::mutex m;
  std::condition_variable workCv;
  bool stopping = false;
  // Accepted connections on their way to the watcher. The accept loop only
  // hands them over: on a busy machine a watcher descheduled while it holds
  // `m` would otherwise hold up every accept behind it.
  std::mutex inM;
  std::vector<int> incoming;
  std::atomic<bool> closed{false};
  struct Waiting {
    std::string address;
    Clock::time_point deadline;
    int served = 0;  // requests answered on it so far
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
  void handOff(int sock, bool keepable = false) {
    auto it = waiting.find(sock);
    ::epoll_ctl(epoll, EPOLL_CTL_DEL, sock, nullptr);
    auto h = std::make_shared<Handed>();
    h->dup = ::dup(sock);
    h->address = it->second.address;
    h->deadline = it->second.deadline;
    h->served = it->second.served;
    h->keepable = keepable && !limits.tls;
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
    if (chunked || length > limits.maxBodyBytes) handOff(sock);
    else if (size_t(n) >= head + length) handOff(sock, true);
  }

  // Under m: a connection the accept loop handed over starts waiting for its request.
  void take(int sock, const std::string& address) {
    if (counts.open >= limits.maxConnections) {
      ++counts.refusedCapacity;
      answerAndClose(sock, 503, "Service Unavailable", "too_many_connections", "the services are busy; try again");
      return;
    }
    int& mine = perAddress[address];
    if (mine >= limits.maxPerAddress) {
      ++counts.refusedPerAddress;
      answerAndClose(sock, 503, "Service Unavailable", "too_many_connections",
                     "too many connections from this address; try again");
      return;
    }
    ++mine;
    ++counts.open;
    waiting[sock] = {address, Clock::now() + std::chrono::milliseconds(limits.requestDeadlineMs)};
    epoll_event ev{};
    // Edge-triggered: the bytes stay in the socket for the HTTP layer, and only
    // new ones wake the watcher again.
    ev.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
    ev.data.fd = sock;
    ::epoll_ctl(epoll, EPOLL_CTL_ADD, sock, &ev);
  }

  void watch() {
    std::vector<char> buf(limits.maxHeaderBytes + limits.maxBodyBytes + 1024);
    epoll_event events[64];
    std::vector<int> arrived;
    std::vector<std::string> from;
    for (;;) {
      int timeoutMs = 250;
      int n = ::epoll_wait(epoll, events, 64, timeoutMs);
      for (int i = 0; i < n; ++i)
        if (events[i].data.fd == wake) {
          uint64_t count = 0;
          (void)!::read(wake, &count, sizeof count);
        }
      {
        std::lock_guard lock(inM);
        arrived.swap(incoming);
      }
      from.clear();
      for (int sock : arrived) from.push_back(peerAddress(sock));
      std::lock_guard lock(m);
      if (stopping) {
        for (int sock : arrived) ::close(sock);
        return;
      }
      // New connections first: a request already in is seen by the check below
      // only once more bytes come (edge-triggered), so each is looked at now.
      for (size_t i = 0; i < arrived.size(); ++i) {
        take(arrived[i], from[i]);
        check(arrived[i], buf);
      }
      arrived.clear();
      for (int i = 0; i < n; ++i) {
        if (events[i].data.fd == wake) continue;
        check(events[i].data.fd, buf);
      }
      auto now = Clock::now();
      std::vector<int> late;
      for (auto& [sock, w] : waiting)
        if (w.deadline <= now) late.push_back(sock);
      for (int sock : late) {
        // A kept connection with nothing of a next request just closes: a 408
        // could cross a request its client is sending now and be taken as the answer.
        char byte;
        if (waiting[sock].served > 0 && ::recv(sock, &byte, 1, MSG_PEEK | MSG_DONTWAIT) < 0 &&
            (errno == EAGAIN || errno == EWOULDBLOCK)) {
          drop(sock, 0, "", "", "");
          continue;
        }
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
      // A body the HTTP layer may refuse unread would leave its bytes in the way of the next request.
      const bool last = !job.second->keepable || job.second->served + 1 >= limits.maxRequestsPerConnection;
      bool open = false;
      try {
        open = serve(job.first, last) && !last;
      } catch (...) {
        // The HTTP layer answers its own failures; nothing may end the worker.
      }
      current = nullptr;
      thread_local std::vector<char> buf;
      std::lock_guard lock(m);
      handed.erase(std::find(handed.begin(), handed.end(), job.second));
      ::close(job.second->dup);
      if (open && !stopping && !job.second->cut) {
        // Kept open: it waits for its next request as a new connection does,
        // still counted against its address.
        waiting[job.first] = {job.second->address,
                              Clock::now() + std::chrono::milliseconds(limits.requestDeadlineMs),
                              job.second->served + 1};
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
        ev.data.fd = job.first;
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, job.first, &ev);
        // The next request may be in already: the edge came while it was away.
        if (buf.empty()) buf.resize(limits.maxHeaderBytes + limits.maxBodyBytes + 1024);
        check(job.first, buf);
        continue;
      }
      if (open) ::close(job.first);
      forget(job.second->address);
    }
  }
};

ConnectionGate::ConnectionGate(GateLimits limits, std::function<bool(int, bool)> serve) : impl_(std::make_unique<Impl>()) {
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
  {
    std::lock_guard lock(d.inM);
    if (!d.closed) {
      d.incoming.push_back(sock);
      sock = -1;
    }
  }
  if (sock >= 0) {
    ::close(sock);
    return;
  }
  uint64_t one = 1;
  (void)!::write(d.wake, &one, sizeof one);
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
  {
    std::lock_guard lock(d.inM);
    d.closed = true;
    for (int sock : d.incoming) ::close(sock);
    d.incoming.clear();
  }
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
