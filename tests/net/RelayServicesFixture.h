#pragma once
// A real coturn relay and a real moto-services that hands it out (SQLite in a
// temp folder, loopback ports), started for a test and stopped after it.
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "services/server/Crypto.h"
#include "services/server/Server.h"
#include "tests/net/RelayFixture.h"

namespace moto::testing {

struct RelayAndServices {
  Relay relay;
  std::filesystem::path dir;
  std::unique_ptr<services::ServicesServer> server;
  std::string error;

  // `name` keeps the folders of tests running side by side apart.
  bool start(const std::string& name) {
    if (!relay.start()) {
      error = relay.error;
      return false;
    }
    dir = std::filesystem::temp_directory_path() / ("moto-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    services::ServerConfig cfg;
    cfg.signingSecret = services::randomHex(16);
    cfg.turnSecret = relay.secret;
    cfg.relays = {{"127.0.0.1", relay.coturn.dtlsPort(), relay.fingerprint}};
    server = std::make_unique<services::ServicesServer>(cfg, services::openSqliteStore((dir / "s.sqlite").string()));
    return server->start(error);
  }
  ~RelayAndServices() {
    if (server) server->stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

}  // namespace moto::testing
