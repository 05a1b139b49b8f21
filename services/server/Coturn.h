#pragma once
// A coturn relay run as a child process (moto-services --dev, and the tests):
// DTLS only, REST-API credentials under a shared secret, on loopback.
#include <string>
#include <sys/types.h>

namespace moto::services {

struct CoturnOptions {
  std::string binary = "turnserver";
  std::string listenIp = "127.0.0.1";
  int dtlsPort = 0;  // 0: a free port
  std::string secret;
  std::string certFile, keyFile;
  std::string dir;  // its configuration, database and log go here
  std::string realm = "motogame";
  bool allowLoopbackPeers = true;  // players on one machine relay to each other through 127.0.0.1
};

class CoturnProcess {
 public:
  CoturnProcess() = default;
  ~CoturnProcess();
  CoturnProcess(const CoturnProcess&) = delete;
  CoturnProcess& operator=(const CoturnProcess&) = delete;

  // Starts coturn and waits until its DTLS port is bound. False with `error`.
  bool start(const CoturnOptions& options, std::string& error);
  void stop();
  bool running() const { return pid_ > 0; }
  int dtlsPort() const { return port_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// Writes a self-signed certificate and its private key (mode 0600) for `commonName`;
// gives its fingerprint as "sha-256 AB:CD:...". Throws on failure.
std::string makeSelfSignedCertificate(const std::string& certPath, const std::string& keyPath,
                                      const std::string& commonName);
// The fingerprint of a PEM certificate file, in the same form.
std::string certificateFingerprint(const std::string& certPath);

// A port that is free on 127.0.0.1 now (UDP or TCP).
int freeLoopbackPort(bool udp);

}  // namespace moto::services
