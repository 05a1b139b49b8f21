// Slow and many connections: clients that send their request a line at a time
// hold no worker, so sign-in and /healthz keep answering; a request that does
// not arrive whole within the deadline is answered 408 and closed; an address
// holding its share of connections gets 503 for more.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <thread>
#include <vector>

#include "tests/services/ServicesFixture.h"

using namespace moto::testing;

namespace {

// A TCP connection to the server from `from` (any 127/8 address is ours on loopback).
int connectFrom(const std::string& from, int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ::inet_pton(AF_INET, from.c_str(), &a.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  a.sin_port = htons(uint16_t(port));
  ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void sendText(int fd, const std::string& s) { (void)!::send(fd, s.data(), s.size(), MSG_NOSIGNAL | MSG_DONTWAIT); }

// What the server sent before closing, waiting at most `ms`.
std::string answer(int fd, int ms) {
  std::string out;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  char buf[1024];
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, size_t(n));
  }
  return out;
}

class SlowClients : public ServicesFixture {};

TEST_P(SlowClients, TwoHundredSlowConnectionsLeaveSignInAndHealthAnswering) {
  auto c = config();
  c.requestDeadlineMs = 4000;
  c.maxConnectionsPerAddress = 32;
  start(c);
  const int port = server->port();

  // 200 connections from 20 addresses, each sending a header line now and then.
  std::vector<int> slow;
  for (int a = 0; a < 20; ++a)
    for (int k = 0; k < 10; ++k) {
      int fd = connectFrom("127.0.0." + std::to_string(2 + a), port);
      ASSERT_GE(fd, 0);
      sendText(fd, "POST /v1/auth/anonymous HTTP/1.1\r\nHost: services\r\n");
      slow.push_back(fd);
    }
  auto opened = std::chrono::steady_clock::now();

  httplib::Client quick(server->url());
  quick.set_connection_timeout(2, 0);
  quick.set_read_timeout(2, 0);
  for (int round = 0; round < 3; ++round) {
    for (int fd : slow) sendText(fd, "X-Slow-" + std::to_string(round) + ": 1\r\n");
    auto health = quick.Get("/healthz");
    ASSERT_TRUE(health) << "round " << round << ": /healthz did not answer";
    EXPECT_EQ(health->status, 200);
    auto signIn = quick.Post("/v1/auth/anonymous", "{}", "application/json");
    ASSERT_TRUE(signIn) << "round " << round << ": sign-in did not answer";
    EXPECT_EQ(signIn->status, 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - opened, std::chrono::seconds(4))
      << "the machine was too slow to show the slow connections were still open";

  // Past the deadline each slow request is answered and closed.
  std::string late = answer(slow.front(), 6000);
  EXPECT_EQ(late.rfind("HTTP/1.1 408", 0), 0u) << late;
  int timedOut = late.rfind("HTTP/1.1 408", 0) == 0;
  for (size_t i = 1; i < slow.size(); ++i) timedOut += answer(slow[i], 2000).rfind("HTTP/1.1 408", 0) == 0;
  for (int fd : slow) ::close(fd);
  EXPECT_EQ(timedOut, 200);

  auto metrics = quick.Get("/metrics");
  ASSERT_TRUE(metrics);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(metrics->body, m, std::regex("refused_total\\{reason=\"deadline\"\\} ([0-9]+)")));
  EXPECT_GE(std::stoi(m[1]), 200) << metrics->body;
}

TEST_P(SlowClients, AWholeRequestSentInPiecesIsServed) {
  int fd = connectFrom("127.0.0.1", server->port());
  ASSERT_GE(fd, 0);
  const std::string body = "{}";
  const std::string request = "POST /v1/auth/anonymous HTTP/1.1\r\nHost: services\r\nContent-Type: application/json\r\n"
                              "Content-Length: 2\r\n\r\n" + body;
  for (char ch : request) {
    sendText(fd, std::string(1, ch));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::string reply = answer(fd, 3000);
  EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
  EXPECT_NE(reply.find("accessToken"), std::string::npos) << reply;
  ::close(fd);
}

TEST_P(SlowClients, AnAddressGetsItsShareOfConnectionsAndNoMore) {
  auto c = config();
  // Long enough that none of the connections below ends at its deadline,
  // however slowly a loaded machine lets the server take them in.
  c.requestDeadlineMs = 60000;
  c.maxConnectionsPerAddress = 32;
  start(c);
  const int port = server->port();
  std::vector<int> many;
  int refused = 0;
  for (int k = 0; k < 40; ++k) {
    int fd = connectFrom("127.0.0.30", port);
    ASSERT_GE(fd, 0);
    many.push_back(fd);
  }
  // The server takes the connections in as fast as it can; a loaded machine
  // may need a while, so the refusals are counted as they come (for up to 20 s).
  std::vector<bool> seen(many.size(), false);
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       refused < 8 && std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(std::chrono::milliseconds(50)))
    for (size_t i = 0; i < many.size(); ++i) {
      char head[16] = {};
      if (!seen[i] && ::recv(many[i], head, 12, MSG_DONTWAIT | MSG_PEEK) == 12) {
        seen[i] = true;
        refused += std::string(head) == "HTTP/1.1 503";
      }
    }
  // Then a moment more, in which no further one may be refused.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (size_t i = 0; i < many.size(); ++i) {
    char head[16] = {};
    if (!seen[i] && ::recv(many[i], head, 12, MSG_DONTWAIT | MSG_PEEK) == 12) refused += std::string(head) == "HTTP/1.1 503";
  }
  EXPECT_EQ(refused, 8);
  for (int fd : many) ::close(fd);

  httplib::Client quick(server->url());
  auto metrics = quick.Get("/metrics");
  ASSERT_TRUE(metrics);
  EXPECT_NE(metrics->body.find("moto_connections_refused_total{reason=\"per_address\"} 8"), std::string::npos)
      << metrics->body;
}

// The first whole HTTP answer in `text` (headers and Content-Length body), taken out of it.
std::string takeAnswer(std::string& text) {
  const size_t head = text.find("\r\n\r\n");
  if (head == std::string::npos) return {};
  std::smatch m;
  const std::string headers = text.substr(0, head);
  size_t length = 0;
  if (std::regex_search(headers, m, std::regex("Content-Length: ([0-9]+)", std::regex::icase))) length = std::stoul(m[1]);
  if (text.size() < head + 4 + length) return {};
  std::string one = text.substr(0, head + 4 + length);
  text.erase(0, one.size());
  return one;
}

// Reads from `fd` until `count` whole answers are in (or `ms` pass).
std::vector<std::string> answers(int fd, size_t count, int ms) {
  std::vector<std::string> out;
  std::string text;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  char buf[4096];
  while (out.size() < count && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    text.append(buf, size_t(n));
    for (std::string one; !(one = takeAnswer(text)).empty();) out.push_back(one);
  }
  return out;
}

TEST_P(SlowClients, AConnectionCarriesManyRequestsAndWaitsForTheNextWithoutAWorker) {
  auto c = config();
  c.threads = 1;  // one worker: an idle kept connection holding it would stall everyone
  c.requestDeadlineMs = 1500;
  start(c);
  const std::string health = "GET /healthz HTTP/1.1\r\nHost: services\r\n\r\n";
  const std::string signIn = "POST /v1/auth/anonymous HTTP/1.1\r\nHost: services\r\nContent-Type: application/json\r\n"
                             "Content-Length: 2\r\n\r\n{}";
  int fd = connectFrom("127.0.0.1", server->port());
  ASSERT_GE(fd, 0);
  // One after another on the same connection, then two sent at once.
  for (const std::string& request : {health, signIn}) {
    sendText(fd, request);
    auto got = answers(fd, 1, 3000);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].rfind("HTTP/1.1 200", 0), 0u) << got[0];
    EXPECT_NE(got[0].find("Keep-Alive: timeout="), std::string::npos) << got[0];
  }
  sendText(fd, signIn + health);
  auto both = answers(fd, 2, 3000);
  ASSERT_EQ(both.size(), 2u) << "a request sent early waits in the socket for its turn";
  EXPECT_NE(both[0].find("accessToken"), std::string::npos) << both[0];
  EXPECT_NE(both[1].find("\"status\""), std::string::npos) << both[1];

  // While it sits idle, another client is served by the one worker.
  httplib::Client quick(server->url());
  quick.set_read_timeout(1, 0);
  auto other = quick.Get("/healthz");
  ASSERT_TRUE(other) << "the idle connection held the worker";
  EXPECT_EQ(other->status, 200);

  // Idle past the deadline, it is closed without a word; a request that says
  // "close" is answered and closed.
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 4000), 1) << "still open long past the deadline";
  char byte;
  EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);
  ::close(fd);
  fd = connectFrom("127.0.0.1", server->port());
  sendText(fd, "GET /healthz HTTP/1.1\r\nHost: services\r\nConnection: close\r\n\r\n");
  const std::string closing = answer(fd, 1000);  // ends when the server closes, well before the deadline
  EXPECT_EQ(closing.rfind("HTTP/1.1 200", 0), 0u) << closing;
  EXPECT_NE(closing.find("Connection: close"), std::string::npos) << closing;
  ::close(fd);

  // The library's own client, keeping its connection.
  httplib::Client kept(server->url());
  kept.set_keep_alive(true);
  for (int i = 0; i < 5; ++i) {
    auto r = kept.Post("/v1/auth/anonymous", "{}", "application/json");
    ASSERT_TRUE(r) << i;
    EXPECT_EQ(r->status, 200);
  }
}

TEST_P(SlowClients, TheListeningSocketTakesABurstOfConnectionsAtOnce) {
  // The library's own backlog is 5: on a busy machine a burst past it loses
  // SYNs, which come again only a second later. The socket listens with the
  // system's backlog (`ss` shows it as the send queue of a listening socket).
  FILE* ss = ::popen(("ss -ltnH 'sport = :" + std::to_string(server->port()) + "'").c_str(), "r");
  ASSERT_TRUE(ss);
  char line[512] = {};
  const bool read = std::fgets(line, sizeof line, ss) != nullptr;
  ::pclose(ss);
  ASSERT_TRUE(read) << "ss listed no listening socket on the port";
  unsigned recvQ = 0, backlog = 0;
  ASSERT_EQ(std::sscanf(line, "LISTEN %u %u", &recvQ, &backlog), 2) << line;
  EXPECT_GE(backlog, 128u) << line;
}

INSTANTIATE_TEST_SUITE_P(Stores, SlowClients, ::testing::Values(StoreKind::Sqlite), storeName);

}  // namespace
