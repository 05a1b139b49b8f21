// moto-services: the online services (anonymous sign-in, lobbies, relay
// allocations) in one program. See --help and services/README.md.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ConfigFile.h"
#include "services/server/Coturn.h"
#include "services/server/Crypto.h"
#include "services/server/Server.h"

using namespace moto::services;

namespace {

// The defaults in this text are written by hand; a change to the port 7350 or the 8 connections
// set in main has to be made here as well.
const char* kUsage =
    "Usage: moto-services [options]\n"
    "\n"
    "The online services of motogame: anonymous sign-in, lobbies and relay allocations over HTTP and JSON.\n"
    "\n"
    "Options:\n"
    "  --config FILE         read options from FILE first (key = value lines, the long options' names without\n"
    "                        dashes); options on the command line win, a --relay there replaces the file's.\n"
    "                        Relative secret-file and turn-secret-file paths there are inside the data folder\n"
    "  --dev                 everything on this machine: SQLite in the data folder, a coturn child with a\n"
    "                        generated secret and a self-signed DTLS certificate; prints the URL for the game\n"
    "  --listen ADDR:PORT    where to serve (default 127.0.0.1:7350; port 0: any free port)\n"
    "  --data DIR            data folder: SQLite store, secrets, dev relay files (default: the service's\n"
    "                        state folder under systemd, else $XDG_STATE_HOME/moto-services, else\n"
    "                        ~/.local/state/moto-services)\n"
    "  --db URL              postgresql://... to share state between several instances (default: SQLite in DIR)\n"
    "  --db-connections N    PostgreSQL connections per instance (default 8)\n"
    "  --secret-file FILE    token signing secret, made with mode 0600 when absent (default DIR/secret);\n"
    "                        MOTO_SERVICES_SECRET overrides it. Every instance of one deployment shares it\n"
    "  --turn-secret-file F  coturn's static-auth-secret (default DIR/turn-secret); MOTO_TURN_SECRET overrides it\n"
    "  --relay HOST:PORT[@FP]  a coturn node's DTLS address, optionally with its certificate's SHA-256\n"
    "                        fingerprint (AB:CD:...) for players to pin; repeat for several nodes\n"
    "  --cert FILE           serve HTTPS with this certificate (with --key)\n"
    "  --key FILE            the certificate's private key (with --cert)\n"
    "  --ws-port PORT        serve the WebSocket relay (players in a browser, who have no UDP) on PORT\n"
    "                        (0: any free port; default: none, and with --dev any free port)\n"
    "  --ws-url URL          the relay's address players are told (default ws[s]://ADDR:PORT/v1/relay); a\n"
    "                        page served over https needs wss://, so behind a TLS proxy give its address\n"
    "  --ws-cert FILE        wss with this certificate (with --ws-key; default: the --cert one, if any)\n"
    "  --ws-key FILE         the WebSocket relay certificate's private key\n"
    "  --threads N           HTTP worker threads (default 16)\n"
    "  --max-lobbies N       lobbies one player may host at once (default 3)\n"
    "  --rate R              requests per second per player (default 20; bursts of 3 s)\n"
    "  --ads FILE            serve ads: units, house-ad creatives and limits from FILE (adgen makes one);\n"
    "                        with --dev the build's own house ads when not given. Counts in DIR/ads.sqlite\n"
    "  --version             print the version and exit\n"
    "  --help, -h            this text\n"
    "\n"
    "Endpoints: /v1/... and /ads/v1/... (services/README.md), /healthz, /metrics (Prometheus text format).\n";

// Hands back the exit code for main to return. 2 stands for options or a configuration file that
// can't be used, while failures from making the data folder onward give 1.
int usage(const std::string& m) {
  std::fprintf(stderr, "moto-services: %s (see --help)\n", m.c_str());
  return 2;
}

// Splits at the last colon, so an IPv6 address in brackets keeps its own: "[::1]:7350" gives
// "[::1]" and 7350. Port 0 is accepted, and a caller that can't use it must refuse it. On failure
// host may already have changed, but port has not.
bool splitHostPort(const std::string& s, std::string& host, int& port) {
  auto colon = s.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  host = s.substr(0, colon);
  char* end = nullptr;
  long p = std::strtol(s.c_str() + colon + 1, &end, 10);
  // The last test catches "host:", where strtol reads nothing, returns 0 and stops at the end of
  // the text, which would otherwise pass as port 0.
  if (*end != '\0' || p < 0 || p > 65535 || colon + 1 == s.size()) return false;
  port = int(p);
  return true;
}

// Where the data lives when --data is not given: the state folder systemd made
// for the service (StateDirectory=), else the user's XDG state folder. Empty
// when neither can be told.
std::string defaultDataFolder() {
  if (const char* s = std::getenv("STATE_DIRECTORY"); s && *s) {
    std::string first(s);
    return first.substr(0, first.find(':'));  // several folders come colon-separated
  }
  // A relative path is passed over, as the XDG rules ask, and the next choice is tried.
  if (const char* x = std::getenv("XDG_STATE_HOME"); x && x[0] == '/') return std::string(x) + "/moto-services";
  if (const char* h = std::getenv("HOME"); h && h[0] == '/') return std::string(h) + "/.local/state/moto-services";
  return "";
}

// Whether `program` is an executable file in one of the PATH's folders.
bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  // An unset PATH falls back to the usual system folders.
  std::string rest = path ? path : "/usr/bin:/bin";
  for (;;) {
    auto colon = rest.find(':');
    // Without another colon the count is npos, which takes the whole rest as the last folder.
    std::string dir = rest.substr(0, colon);
    // An empty entry in PATH traditionally means the current folder.
    if (dir.empty()) dir = ".";
    if (::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (colon == std::string::npos) return false;
    rest = rest.substr(colon + 1);
  }
}

}  // namespace

// Runs in a fixed order: merge the configuration file into the arguments, parse them, settle the
// data folder, block the stop signals, load the secrets, start the relay when in dev mode, open
// the store, start the server, then sleep until a signal asks it to stop. Later steps use what
// earlier ones settled, above all the data folder.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // The configuration file's options go first, so the command line wins.
  size_t commandLineFrom = 0;  // where the command line's own options start
  // This first pass only looks for --version and the first --config; the other options wait for
  // the loop below, once the file's options are in place.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--version") {
      std::printf("moto-services %s\n", MOTOGAME_VERSION);
      return 0;
    }
    if (args[i] != "--config") continue;
    if (i + 1 >= args.size()) return usage("--config needs a file");
    ConfigFile file;
    std::string error;
    if (!file.read(args[i + 1], error)) {
      std::fprintf(stderr, "moto-services: %s\n", error.c_str());
      return 2;
    }
    // The two words go before the insertion, which would shift their positions. With "--dev
    // --config F" and one listen line in F, the list becomes "--listen ADDR:PORT --dev" and
    // commandLineFrom is 2.
    args.erase(args.begin() + long(i), args.begin() + long(i) + 2);
    args.insert(args.begin(), file.options().begin(), file.options().end());
    commandLineFrom = file.options().size();
    break;
  }
  bool relaysFromCommandLine = false;
  bool secretInData = false, turnSecretInData = false;  // relative paths from the file
  ServerConfig cfg;
  cfg.port = 7350;
  bool dev = false;
  std::string data, db, secretFile, turnSecretFile, adsFile;
  int dbConnections = 8;
  // Options are applied from front to back, so a later one overwrites an earlier one; that is how
  // the command line wins.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Moves i on to the value, so the loop doesn't read it as an option. The next word is taken
    // whatever it looks like, even if it starts with dashes.
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    // Takes whole numbers from 1 to 100000 and leaves out alone otherwise: "0", "8x" and an empty
    // word are refused, and a number too large for long is returned by strtol as its limit, which
    // fails the range check.
    auto number = [&](int& out) {
      std::string v;
      if (!value(v)) return false;
      char* end = nullptr;
      long n = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || n < 1 || n > 100000) return false;
      out = int(n);
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--dev") {
      dev = true;
    } else if (a == "--listen") {
      if (!value(v) || !splitHostPort(v, cfg.bindAddress, cfg.port)) return usage("--listen needs ADDR:PORT");
    } else if (a == "--data") {
      if (!value(data)) return usage("--data needs a folder");
    } else if (a == "--db") {
      if (!value(db)) return usage("--db needs a URL");
    } else if (a == "--db-connections") {
      if (!number(dbConnections)) return usage("--db-connections needs a number");
    } else if (a == "--secret-file") {
      if (!value(secretFile)) return usage("--secret-file needs a file");
      // By now i stands on the value, which still lies below commandLineFrom when it came from the
      // file. Setting the flag anew each time lets a path on the command line, which is relative
      // to the working folder, cancel one from the file. front() is reached only for the file's
      // values, and ConfigFile refuses empty ones.
      secretInData = i < commandLineFrom && secretFile.front() != '/';
    } else if (a == "--turn-secret-file") {
      if (!value(turnSecretFile)) return usage("--turn-secret-file needs a file");
      turnSecretInData = i < commandLineFrom && turnSecretFile.front() != '/';
    } else if (a == "--relay") {
      // The first --relay of the command line drops those of the file, and later ones add up. Two
      // in the file and one on the command line leave one.
      if (i >= commandLineFrom && !relaysFromCommandLine) {
        cfg.relays.clear();
        relaysFromCommandLine = true;
      }
      RelayNode n;
      if (!value(v)) return usage("--relay needs HOST:PORT");
      auto at = v.find('@');
      if (at != std::string::npos) {
        // Puts the hash's name before the hex digits, the form fingerprints have in SDP.
        n.fingerprint = "sha-256 " + v.substr(at + 1);
        v = v.substr(0, at);
      }
      // Port 0 means any free port when listening, but it is no address a player could connect to.
      if (!splitHostPort(v, n.host, n.port) || n.port == 0) return usage("--relay needs HOST:PORT");
      cfg.relays.push_back(n);
    } else if (a == "--ads") {
      if (!value(adsFile)) return usage("--ads needs a file");
    } else if (a == "--cert") {
      if (!value(cfg.certFile)) return usage("--cert needs a file");
    } else if (a == "--key") {
      if (!value(cfg.keyFile)) return usage("--key needs a file");
    } else if (a == "--ws-port") {
      // Parsed here and not with number(), because 0 is a valid choice and the upper limit is that
      // of a port.
      char* end = nullptr;
      if (!value(v)) return usage("--ws-port needs a port");
      long n = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || n < 0 || n > 65535) return usage("--ws-port needs a port (0 to 65535)");
      cfg.webSocketPort = int(n);
    } else if (a == "--ws-url") {
      // rfind with position 0 looks only at the start of the text, so it works as a prefix test.
      if (!value(cfg.webSocketPublicUrl) ||
          (cfg.webSocketPublicUrl.rfind("ws://", 0) != 0 && cfg.webSocketPublicUrl.rfind("wss://", 0) != 0))
        return usage("--ws-url needs a ws:// or wss:// address");
    } else if (a == "--ws-cert") {
      if (!value(cfg.webSocketCertFile)) return usage("--ws-cert needs a file");
    } else if (a == "--ws-key") {
      if (!value(cfg.webSocketKeyFile)) return usage("--ws-key needs a file");
    } else if (a == "--threads") {
      if (!number(cfg.threads)) return usage("--threads needs a number");
    } else if (a == "--max-lobbies") {
      if (!number(cfg.maxLobbiesPerPlayer)) return usage("--max-lobbies needs a number");
    } else if (a == "--rate") {
      int r = 0;
      if (!number(r)) return usage("--rate needs a number");
      cfg.playerRequestsPerSecond = r;
      // Three seconds' worth of requests may come at once: a rate of 20 allows a burst of 60.
      cfg.playerBurst = r * 3.0;
    } else {
      return usage("unknown option '" + a + "'");
    }
  }
  // The two differ only when exactly one of the pair was given.
  if (cfg.certFile.empty() != cfg.keyFile.empty()) return usage("--cert and --key go together");
  if (cfg.webSocketCertFile.empty() != cfg.webSocketKeyFile.empty()) return usage("--ws-cert and --ws-key go together");
  // A negative port means none was chosen. Dev mode then takes any free one, while a port given by
  // option stays.
  if (dev && cfg.webSocketPort < 0) cfg.webSocketPort = 0;

  // Settled after the whole parse, since --data may come after the secret files that are relative
  // to it.
  if (data.empty()) data = defaultDataFolder();
  if (data.empty()) return usage("no data folder: give --data DIR (neither XDG_STATE_HOME nor HOME is set)");
  // With the data folder /srv/moto, "secret-file = token" in the configuration file becomes
  // /srv/moto/token.
  if (secretInData) secretFile = data + "/" + secretFile;
  if (turnSecretInData) turnSecretFile = data + "/" + turnSecretFile;
  std::error_code ec;
  // A folder that already exists is no error. The mode is set either way, so that only the owner
  // can get at the secrets and the store inside.
  std::filesystem::create_directories(data, ec);
  ::chmod(data.c_str(), 0700);
  // Tests the outcome instead of ec, which also covers a plain file standing at that path.
  if (!std::filesystem::is_directory(data)) {
    std::fprintf(stderr, "moto-services: cannot make the data folder %s\n", data.c_str());
    return 1;
  }
  // Block the stop signals before any thread starts, so sigwait below gets them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Threads started later inherit this mask. Without it a stop signal would end the process at
  // once, and the orderly stop at the end would not run.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  // Declared outside the try block so that it outlives the server in there and can be stopped
  // after it.
  CoturnProcess coturn;
  try {
    cfg.signingSecret = loadOrCreateSecret(secretFile.empty() ? data + "/secret" : secretFile, "MOTO_SERVICES_SECRET");
    // Tested before any certificate is made, so that a missing program gives advice on installing
    // it.
    if (dev && !onPath("turnserver")) {
      std::fprintf(stderr,
                   "moto-services: --dev runs a coturn relay, but coturn's turnserver is not on the PATH.\n"
                   "Install it (sudo apt install coturn) and try again.\n");
      return 1;
    }
    if (dev) {
      // A fresh relay secret each run: nothing but this process and its child knows it.
      cfg.turnSecret = randomHex(32);
      std::string relayDir = data + "/relay";
      std::filesystem::create_directories(relayDir);
      // The certificate and key must be on disk before coturn starts, as it is given only their
      // paths. The fingerprint returned is passed on with the relay's address below.
      std::string fp = makeSelfSignedCertificate(relayDir + "/cert.pem", relayDir + "/key.pem", "moto-services dev relay");
      CoturnOptions co;
      co.secret = cfg.turnSecret;
      co.certFile = relayDir + "/cert.pem";
      co.keyFile = relayDir + "/key.pem";
      co.dir = relayDir;
      std::string error;
      if (!coturn.start(co, error)) {
        std::fprintf(stderr, "moto-services: %s\n", error.c_str());
        return 1;
      }
      // Replaces any relays from the options: in dev mode the child is the only one. Its port is
      // asked for after the start.
      cfg.relays = {{"127.0.0.1", coturn.dtlsPort(), fp}};
      std::printf("moto-services: coturn relay on 127.0.0.1:%d (DTLS, certificate %s)\n", coturn.dtlsPort(),
                  fp.c_str());
    } else {
      cfg.turnSecret =
          loadOrCreateSecret(turnSecretFile.empty() ? data + "/turn-secret" : turnSecretFile, "MOTO_TURN_SECRET");
      // Only a warning, since sign-in and lobbies work without a relay.
      if (cfg.relays.empty())
        std::fprintf(stderr, "moto-services: no --relay given: relay allocations will be refused\n");
    }
    // No URL means services.sqlite in the data folder, and "sqlite:/srv/a.db" opens /srv/a.db, the
    // prefix being seven characters long. Anything else is passed on as a PostgreSQL address.
    std::unique_ptr<Store> store = db.empty() || db.rfind("sqlite:", 0) == 0
                                       ? openSqliteStore(db.empty() ? data + "/services.sqlite" : db.substr(7))
                                       : openPostgresStore(db, dbConnections);
#ifdef MOTOGAME_GENERATED_DIR
    // Fills in the build's own ads only when no file was named and these exist; otherwise dev mode
    // runs without ads.
    if (adsFile.empty() && dev && std::filesystem::exists(MOTOGAME_GENERATED_DIR "/ads/ads.json"))
      adsFile = MOTOGAME_GENERATED_DIR "/ads/ads.json";
#endif
    if (!adsFile.empty()) {
      cfg.ads = std::make_shared<AdServer>(loadAdServerConfig(adsFile), data + "/ads.sqlite");
      std::printf("moto-services: serving ads from %s\n", adsFile.c_str());
    }
    // cfg has to be complete by here, and the store's ownership passes to the server.
    ServicesServer server(cfg, std::move(store));
    std::string error;
    if (!server.start(error)) {
      std::fprintf(stderr, "moto-services: %s\n", error.c_str());
      return 1;
    }
    // Printed after the start because with port 0 the real port can't be known sooner.
    std::printf("moto-services: listening on %s\n", server.url().c_str());
    if (!server.webSocketUrl().empty())
      std::printf("moto-services: WebSocket relay on %s\n", server.webSocketUrl().c_str());
    if (dev) std::printf("Start the game with: motogame --services %s\n", server.url().c_str());
    // Output to a pipe or a log file is held in a buffer, and the process is about to sleep;
    // without the flush the addresses could stay unseen until it ends.
    std::fflush(stdout);
    int sig = 0;
    // Sleeps until SIGINT or SIGTERM. One that arrived during the start is still pending and ends
    // the wait at once.
    sigwait(&stopSignals, &sig);
    std::printf("moto-services: stopping\n");
    // The server stops before the relay it refers players to.
    server.stop();
  } catch (const std::exception& e) {
    // Messages name files and steps, never a secret's value.
    std::fprintf(stderr, "moto-services: %s\n", e.what());
    return 1;
  }
  // Also runs without --dev, when the child was never started.
  coturn.stop();
  return 0;
}
