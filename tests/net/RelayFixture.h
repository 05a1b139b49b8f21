#pragma once
// A real coturn relay on a free loopback port (DTLS only, a fresh secret and a
// self-signed certificate), started for a test and stopped after it; and TURN
// credentials in its REST-API form.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "net/RelayTransport.h"
#include "services/server/Coturn.h"
#include "services/server/Crypto.h"

namespace moto::testing {

struct Relay {
  std::filesystem::path dir;
  std::string secret = services::randomHex(16);
  std::string fingerprint;
  services::CoturnProcess coturn;
  std::string error;

  bool start() {
    static int n = 0;
    dir = std::filesystem::temp_directory_path() / ("moto-relay-" + std::to_string(::getpid()) + "-" + std::to_string(++n));
    std::filesystem::create_directories(dir);
    fingerprint = services::makeSelfSignedCertificate((dir / "cert.pem").string(), (dir / "key.pem").string(), "relay");
    services::CoturnOptions o;
    o.secret = secret;
    o.certFile = (dir / "cert.pem").string();
    o.keyFile = (dir / "key.pem").string();
    o.dir = dir.string();
    return coturn.start(o, error);
  }
  ~Relay() {
    coturn.stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  net::RelaySettings settings(const std::string& who) const {
    net::RelaySettings s;
    s.serverHost = "127.0.0.1";
    s.serverPort = uint16_t(coturn.dtlsPort());
    auto exp = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() + 3600;
    s.username = std::to_string(exp) + ":" + who;
    s.password = services::base64Encode(services::hmacSha1(secret, s.username));
    s.fingerprint = fingerprint;
    s.setupTimeoutMs = 5000;
    return s;
  }
};

}  // namespace moto::testing
