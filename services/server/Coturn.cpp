/*
 * Runs a coturn relay as a child process and makes or reads the certificate it presents. A start
 * writes the configuration, forks, and then polls until the child's UDP port is bound, the child
 * exits or ten seconds pass. The child's process id is the state that ties start and stop
 * together: it is positive only while there is a child to signal and reap. The configuration
 * merely names the certificate and key files, so they must be written before the start.
 */
#include "services/server/Coturn.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <thread>

#include "engine/core/Fingerprint.h"

namespace moto::services {

// Binding to port 0 makes the kernel choose a port, and getsockname reads back which one. The
// socket is closed before returning, so nothing reserves the number afterwards. The result is 0
// when any step fails.
int freeLoopbackPort(bool udp) {
  int fd = ::socket(AF_INET, udp ? SOCK_DGRAM : SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

namespace {

// Tries to bind the port itself: a failed bind means that somebody holds it. Without a socket it
// answers false, which makes the start loop go on polling.
bool udpPortTaken(const std::string& ip, int port) {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
  a.sin_port = htons(uint16_t(port));
  bool taken = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0;
  ::close(fd);
  return taken;
}

std::string fingerprintOf(X509* cert) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  X509_digest(cert, EVP_sha256(), md, &len);
  return sha256FingerprintText(md, len);
}

}  // namespace

std::string makeSelfSignedCertificate(const std::string& certPath, const std::string& keyPath,
                                      const std::string& commonName) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  if (!key) throw std::runtime_error("cannot make a key");
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  // The version field counts from zero, so 2 means X.509 version 3.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), long(std::random_device{}() & 0x7fffffff));
  // Valid from an hour ago, so a peer whose clock runs somewhat behind does not see a certificate
  // from the future.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 365L * 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                             -1, 0);
  // Issuer and subject are the same name, and the key signs itself; that makes it self-signed. The
  // signature must come last, since it covers all the fields set above.
  X509_set_issuer_name(cert.get(), name);
  if (!X509_sign(cert.get(), key.get(), EVP_sha256())) throw std::runtime_error("cannot sign the certificate");

  // The mode given to open counts only when the file is created; the fchmod after it also narrows
  // a key file that already existed, before any key bytes are written.
  int fd = ::open(keyPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot write " + keyPath);
  ::fchmod(fd, 0600);
  FILE* kf = ::fdopen(fd, "w");
  bool ok = PEM_write_PrivateKey(kf, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
  std::fclose(kf);
  FILE* cf = std::fopen(certPath.c_str(), "w");
  ok = ok && cf && PEM_write_X509(cf, cert.get()) == 1;
  if (cf) std::fclose(cf);
  if (!ok) throw std::runtime_error("cannot write the certificate " + certPath);
  return fingerprintOf(cert.get());
}

std::string certificateFingerprint(const std::string& certPath) {
  FILE* f = std::fopen(certPath.c_str(), "r");
  if (!f) throw std::runtime_error("cannot read " + certPath);
  X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  if (!cert) throw std::runtime_error(certPath + " holds no PEM certificate");
  std::string fp = fingerprintOf(cert);
  X509_free(cert);
  return fp;
}

CoturnProcess::~CoturnProcess() { stop(); }

bool CoturnProcess::start(const CoturnOptions& o, std::string& error) {
  // A second start on the same object first ends the earlier child, whose pid would otherwise be
  // overwritten and never reaped.
  stop();
  port_ = o.dtlsPort ? o.dtlsPort : freeLoopbackPort(true);
  // The relayed ports: a random window, so several relays on one machine rarely meet.
  int base = 20000 + int(std::random_device{}() % 400) * 100;
  std::string conf = o.dir + "/turnserver.conf";
  {
    // The shared secret lives in this file, never on a command line that `ps` shows.
    int fd = ::open(conf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
      error = "cannot write " + conf;
      return false;
    }
    // The relayed window is 100 ports wide: a draw of 137 gives base 33700 and the ports 33700 to
    // 33799. The highest draw, 399, ends at 59999.
    std::string text = "listening-ip=" + o.listenIp + "\nrelay-ip=" + o.listenIp +
                       "\ntls-listening-port=" + std::to_string(port_) +
                       "\nlistening-port=" + std::to_string(freeLoopbackPort(true)) +
                       "\nmin-port=" + std::to_string(base) + "\nmax-port=" + std::to_string(base + 99) +
                       "\nuse-auth-secret\nstatic-auth-secret=" + o.secret + "\nrealm=" + o.realm +
                       "\ncert=" + o.certFile + "\npkey=" + o.keyFile +
                       "\nno-tcp\nno-tls\nno-udp\nno-cli\nno-multicast-peers\nfingerprint\nrelay-threads=2\n" +
                       (o.allowLoopbackPeers ? "allow-loopback-peers\n" : "") + "db=" + o.dir +
                       "/turndb\npidfile=" + o.dir + "/turnserver.pid\nsimple-log\nlog-file=" + o.dir +
                       "/turnserver.log\nno-stdout-log\n";
    bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    if (!ok) {
      error = "cannot write " + conf;
      return false;
    }
  }
  // Read before the fork so the child can compare: if the parent died before prctl took effect, no
  // death signal would come, and the changed parent id tells the child to exit.
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) {
    error = "cannot start coturn";
    return false;
  }
  if (pid == 0) {
    // The parent may block its stop signals for sigwait; a child keeps that mask
    // across exec, and a blocked SIGTERM from the parent's death would stay pending.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // The relay must not outlive us, whatever way we end.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(1);
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execlp(o.binary.c_str(), o.binary.c_str(), "-c", conf.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  pid_ = pid;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // The child's exit is looked at before the port, so a coturn that has already died is reported
    // as a failed start. The waitpid also reaps it, hence the reset of pid_.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      // 127 is the code the child exits with when execlp returns, that is, when the binary could
      // not be run.
      error = WIFEXITED(status) && WEXITSTATUS(status) == 127
                  ? "cannot run '" + o.binary + "' (is coturn installed?)"
                  : "coturn stopped at start; see " + o.dir + "/turnserver.log";
      return false;
    }
    if (udpPortTaken(o.listenIp, port_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  stop();
  error = "coturn did not open its DTLS port in 10 s; see " + o.dir + "/turnserver.log";
  return false;
}

void CoturnProcess::stop() {
  // Makes repeated calls harmless, and matters for more than speed: kill with pid -1 would signal
  // every process this user may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // Gives coturn 100 polls of 20 ms, about 2 s, to end by itself before SIGKILL; the blocking
  // waitpid after that leaves no zombie.
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace moto::services
