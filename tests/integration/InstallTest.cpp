// Installs the game the way a player's machine gets it, into a temporary prefix
// outside the build folder, and packages it; then runs what was installed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The outcome of one command run by Installed::sh: its exit code, and stdout with stderr in one
// text. A code of -1 means there was no normal exit to take a code from.
struct Shell {
  int code = -1;
  std::string out;
};

// Copies the file's raw bytes, so it serves PNGs as well as text. A file that can't be opened
// gives an empty string and no error, which is why callers check the size or search for a text
// they expect.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Fixture that gives each test its own folder, named after the process id and the test, so tests
// running side by side in separate processes don't overwrite each other's installs. The game's
// install, unpacked packages, profiles and logs go below it.
struct Installed : ::testing::Test {
  // Under the system's temporary folder: never inside the build tree, whose
  // program alone may use the source content.
  fs::path dir = fs::temp_directory_path() / ("moto-install-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // The folder has to exist before the first sh(), which redirects its output into it.
  Installed() { fs::create_directories(dir); }
  // Also runs after a failed ASSERT, which only returns from the test body, so a failing test
  // removes its folder too.
  ~Installed() override { fs::remove_all(dir); }

  // stdout and stderr together; MOTOGAME_CONTENT is cleared so that only what
  // is installed can be found.
  Shell sh(const std::string& command) {
    // One file is reused by every call: the redirection empties it, and the text is copied into
    // the result before the next command starts.
    const std::string outFile = (dir / "out.txt").string();
    // The string goes through the shell unquoted, so paths in it must have no spaces. The command
    // should be a single program call: with a pipe or a semicolon, env and the redirection would
    // each cover just a part of it.
    const std::string cmd = "env -u MOTOGAME_CONTENT " + command + " >" + outFile + " 2>&1";
    int status = std::system(cmd.c_str());
    // std::system returns a wait status, not an exit code: on Linux an exit with 1 arrives as 256,
    // and WEXITSTATUS turns it back into 1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(outFile)};
  }
  // Runs cmake's install step on the tree that is already built; nothing is compiled here. A
  // failure is recorded with EXPECT, since ASSERT can't be used in a function that returns a
  // value, and the prefix is returned either way.
  fs::path install(const std::string& name) {
    fs::path prefix = dir / name;
    Shell r = sh(std::string(CMAKE_COMMAND) + " --install " + MOTOGAME_BUILD_DIR + " --prefix " + prefix.string());
    EXPECT_EQ(r.code, 0) << r.out;
    return prefix;
  }
};

}  // namespace

// Checks the layout the game relies on: the program in PREFIX/games and its content in
// PREFIX/share/games/motogame. It first asks the program which folder it uses, then rides with
// that content, then takes the content away.
TEST_F(Installed, GameFindsItsContentBesideItselfAndRides) {
  const fs::path prefix = install("usr");
  const fs::path game = prefix / "games/motogame";
  const fs::path data = prefix / "share/games/motogame";
  for (const char* file : {"scenes/TestTrack.json", "templates/Bike0.json", "sounds/EngineLoop.wav"})
    EXPECT_TRUE(fs::is_regular_file(data / file)) << file;

  Shell help = sh(game.string() + " --help");
  ASSERT_EQ(help.code, 0) << help.out;
  EXPECT_NE(help.out.find("Content in use: " + data.string() + " (installed)"), std::string::npos) << help.out;

  // The key goes down at time 0 and is not released, so the throttle is held for the whole ride.
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before the game reads it.
  std::ofstream(dir / "throttle.txt") << "0 keydown Up\n";
  const fs::path report = dir / "r.json";
  // 180 frames are the three seconds named below, at 60 frames a second. The profile is a new
  // folder, so no earlier settings or progress affect the ride.
  Shell ride = sh(game.string() + " --headless --scene TestTrack --frames 180 --profile " + (dir / "profile").string() +
                " --script " + (dir / "throttle.txt").string() + " --report " + report.string());
  ASSERT_EQ(ride.code, 0) << ride.out;
  // The exit code is asserted first because parse throws when the report is missing or incomplete.
  auto j = nlohmann::json::parse(slurp(report));
  EXPECT_EQ(j["content"]["from"], "installed");
  EXPECT_EQ(j["content"]["dir"], data.string());
  EXPECT_TRUE(j["errors"].empty()) << j["errors"];
  // Distance and gear together show that the input script reached the bike and that the physics
  // ran: a scene that merely loads would leave it near its start in first gear.
  EXPECT_GT(j["bike"]["position"][2].get<double>(), 5.0) << "three seconds on the throttle should ride off";
  EXPECT_GT(j["bike"]["gear"].get<int>(), 1);

  // The same program without its data says where it looked; it does not
  // fall back to the build tree it was built in.
  const fs::path bare = dir / "bare/games/motogame";
  // The copy keeps the games/ level, so the content folder worked out from the program's place is
  // bare/share/games/motogame, which doesn't exist.
  fs::create_directories(bare.parent_path());
  fs::copy_file(game, bare);
  Shell lost = sh(bare.string() + " --headless --scene TestTrack --frames 1");
  EXPECT_EQ(lost.code, 1);
  // One text for each place the program tries: beside itself, the environment variable that sh()
  // clears, and the build tree, which it must refuse.
  for (const std::string& says : {(dir / "bare/share/games/motogame").string() + " (installed): not found",
                                  std::string("MOTOGAME_CONTENT: not set"), std::string("the build tree: only for")})
    EXPECT_NE(lost.out.find(says), std::string::npos) << lost.out;
}

TEST_F(Installed, DesktopEntryIconsAndManualArePlacedForTheDesktop) {
  const fs::path prefix = install("usr");
  const std::string entry = slurp(prefix / "share/applications/motogame.desktop");
  // Started by its full path: /usr/games is not on every session's PATH.
  const std::string exec = "\nExec=" + (prefix / "games/motogame").string() + "\n";
  // The newline in front ties a key to the start of its line, so "TryExec=" can't pass for
  // "Exec=". The group header has none because it may open the file, and Categories has no newline
  // at the end because more categories may follow.
  for (const std::string& line : {std::string("[Desktop Entry]\n"), std::string("\nType=Application\n"), exec,
                                 std::string("\nIcon=motogame\n"), std::string("\nCategories=Game;")})
    EXPECT_NE(entry.find(line), std::string::npos) << line;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    const std::string n = std::to_string(size);
    const std::string png = slurp(prefix / "share/icons/hicolor" / (n + "x" + n) / "apps/motogame.png");
    // The width and height end at byte 24: 8 of signature, 4 of chunk length, 4 of chunk type,
    // then 4 and 4. The check must stop the test here, since a missing icon is read as an empty
    // string and the lines below index into it.
    ASSERT_GT(png.size(), 24u) << n;
    // PNG signature, then the header chunk's width and height (big-endian).
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // Reads four bytes, highest first: 0, 0, 1, 0 give 1 << 8 = 256. The casts matter from 128 up,
    // where a signed char would be negative and spoil the result.
    auto be32 = [&](size_t at) {
      return (unsigned char)png[at] << 24 | (unsigned char)png[at + 1] << 16 | (unsigned char)png[at + 2] << 8 |
             (unsigned char)png[at + 3];
    };
    EXPECT_EQ(be32(16), size);
    EXPECT_EQ(be32(20), size);
  }
  // The manual is the help text: every option of --help is in it.
  Shell man = sh("gzip -dc " + (prefix / "share/man/man6/motogame.6.gz").string());
  ASSERT_EQ(man.code, 0) << man.out;
  Shell help = sh((prefix / "games/motogame").string() + " --help");
  EXPECT_NE(man.out.find(".TH MOTOGAME 6"), std::string::npos);
  std::istringstream lines(help.out);
  int options = 0;
  // An option line of the help starts with exactly two spaces and two dashes; usage lines,
  // headings and continuation lines are passed over.
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("  --", 0) == 0) {
      // Takes the text from column 2 up to the next space: in "  --frames N" that space is at 10,
      // so 8 characters give "--frames". With no space after the flag the count is huge and substr
      // stops at the end of the line.
      std::string flag = line.substr(2, line.find(' ', 2) - 2), roff;
      // The manual's source writes a dash as \- and an option in bold, so --frames is looked for
      // as \fB\-\-frames\fR.
      for (char c : flag) roff += c == '-' ? std::string("\\-") : std::string(1, c);
      EXPECT_NE(man.out.find("\\fB" + roff + "\\fR"), std::string::npos) << flag;
      ++options;
    }
  // Without this, a change in the layout of the help could leave the loop with nothing to compare
  // and the test would still pass.
  EXPECT_GT(options, 5) << help.out;
}

// The three packages as Debian would take them: names, versions, architectures
// and dependencies, each package's files, hardened and stripped programs with
// their debug information in -dbgsym packages, and lintian's word on them.
TEST_F(Installed, ThreePackagesAsDebianWouldTakeThem) {
  // CPack builds all the packages in one run from the configured build tree, and -B puts them in
  // this test's folder. Everything below reads those files, so a failure here ends the test.
  Shell pack = sh(std::string(CPACK_COMMAND) + " -G DEB --config " + MOTOGAME_BUILD_DIR + "/CPackConfig.cmake -B " +
                dir.string());
  ASSERT_EQ(pack.code, 0) << pack.out;
  const std::string v = MOTOGAME_VERSION;
  const std::string archOut = sh("dpkg --print-architecture").out;
  // The command's output ends in a newline, which would otherwise get into the file names:
  // "amd64\n" becomes "amd64".
  const std::string arch = archOut.substr(0, archOut.find('\n'));
  // Debian's naming, NAME_VERSION_ARCH: version 1.2.0 on amd64 gives motogame_1.2.0_amd64.deb. The
  // data package holds nothing tied to a processor, hence "all".
  const fs::path game = dir / ("motogame_" + v + "_" + arch + ".deb");
  const fs::path data = dir / ("motogame-data_" + v + "_all.deb");
  const fs::path services = dir / ("moto-services_" + v + "_" + arch + ".deb");
  for (const fs::path& deb : {game, data, services, dir / ("motogame-dbgsym_" + v + "_" + arch + ".ddeb"),
                              dir / ("moto-services-dbgsym_" + v + "_" + arch + ".ddeb")})
    ASSERT_TRUE(fs::is_regular_file(deb)) << deb << "\n" << pack.out;

  // Reads one control field without its final newline: in "games\n" the last other character is at
  // 4, so 5 are kept. For empty output find_last_not_of gives npos, and npos + 1 is 0, so the
  // result is empty.
  auto field = [&](const fs::path& deb, const std::string& name) {
    std::string out = sh("dpkg-deb --field " + deb.string() + " " + name).out;
    return out.substr(0, out.find_last_not_of('\n') + 1);
  };
  for (const fs::path& deb : {game, data, services}) EXPECT_EQ(field(deb, "Version"), v) << deb;
  EXPECT_EQ(field(game, "Architecture"), arch);
  EXPECT_EQ(field(data, "Architecture"), "all");
  EXPECT_EQ(field(game, "Section"), "games");
  EXPECT_EQ(field(services, "Section"), "net");
  // From dpkg-shlibdeps (the linked libraries) and from what is loaded at run time.
  const std::string gameDeps = field(game, "Depends");
  // Library names are matched as substrings, so the version bounds after them may change. The data
  // package is matched with its exact version, because program and content have to be upgraded
  // together.
  for (const std::string& dep : {std::string("libc6"), std::string("libsdl2-2.0-0"), std::string("libopenal1"),
                                 std::string("libbullet"), std::string("libsqlite3-0"), std::string("libgl1"),
                                 std::string("fonts-dejavu-core"), "motogame-data (= " + v + ")"})
    EXPECT_NE(gameDeps.find(dep), std::string::npos) << dep << "\n" << gameDeps;
  const std::string servicesDeps = field(services, "Depends");
  for (const char* dep : {"libc6", "libpqxx", "libsqlite3-0", "init-system-helpers"})
    EXPECT_NE(servicesDeps.find(dep), std::string::npos) << dep << "\n" << servicesDeps;
  EXPECT_EQ(field(services, "Recommends"), "coturn");

  // A package and paths it must contain, written with the leading "./" that dpkg-deb lists them
  // with. The lists are samples, not the full contents: an extra file doesn't fail the test.
  struct Holds {
    fs::path deb;
    std::vector<std::string> files;
  } holds[] = {
      {game,
       {"./usr/games/motogame", "./usr/share/applications/motogame.desktop",
        "./usr/share/icons/hicolor/48x48/apps/motogame.png", "./usr/share/icons/hicolor/scalable/apps/motogame.svg",
        "./usr/share/metainfo/example.motogame.motogame.metainfo.xml", "./usr/share/man/man6/motogame.6.gz",
        "./usr/share/doc/motogame/copyright", "./usr/share/doc/motogame/changelog.gz"}},
      {data,
       {"./usr/share/games/motogame/scenes/TestTrack.json", "./usr/share/games/motogame/sounds/EngineLoop.wav",
        "./usr/share/doc/motogame-data/copyright", "./usr/share/doc/motogame-data/changelog.gz"}},
      {services,
       {"./usr/bin/moto-services", "./lib/systemd/system/moto-services.service",
        "./etc/moto-services/moto-services.conf", "./etc/moto-services/turnserver.conf",
        "./usr/share/man/man8/moto-services.8.gz", "./usr/share/doc/moto-services/copyright",
        "./usr/share/doc/moto-services/changelog.gz"}},
  };
  for (const Holds& h : holds) {
    Shell contents = sh("dpkg-deb --contents " + h.deb.string());
    ASSERT_EQ(contents.code, 0) << contents.out;
    // The path is the last thing on its line in the listing, so the space before and the newline
    // after make the whole path match, not just the beginning or end of a longer one.
    for (const std::string& file : h.files)
      EXPECT_NE(contents.out.find(" " + file + "\n"), std::string::npos) << h.deb.filename() << ": " << file;
  }
  EXPECT_EQ(sh("dpkg-deb --contents " + game.string()).out.find("/usr/share/games/"), std::string::npos)
      << "the content belongs to motogame-data";

  // The programs as packaged: no debug information left in them, Debian's
  // hardening (PIE, RELRO, BIND_NOW, fortified calls, the stack protector).
  const fs::path unpacked = dir / "unpacked";
  // Both packages go into one tree, as they would on a real system; the loop below then finds each
  // program by its installed path.
  ASSERT_EQ(sh("dpkg-deb -x " + game.string() + " " + unpacked.string()).code, 0);
  ASSERT_EQ(sh("dpkg-deb -x " + services.string() + " " + unpacked.string()).code, 0);
  for (const char* program : {"usr/games/motogame", "usr/bin/moto-services"}) {
    SCOPED_TRACE(program);
    const std::string elf = (unpacked / program).string();
    // Four views of the same program: sections, dynamic entries, program headers and imported
    // symbols. -W keeps each entry on one line, so names aren't split or cut.
    Shell sections = sh("readelf -W -S " + elf), dynamic = sh("readelf -W -d " + elf),
          headers = sh("readelf -W -l " + elf), symbols = sh("readelf -W --dyn-syms " + elf);
    EXPECT_EQ(sections.out.find(".debug_info"), std::string::npos) << "not stripped";
    EXPECT_NE(sections.out.find(".gnu_debuglink"), std::string::npos) << "no link to its debug file";
    EXPECT_NE(dynamic.out.find("PIE"), std::string::npos) << dynamic.out;
    EXPECT_NE(headers.out.find("GNU_RELRO"), std::string::npos);
    // These three depend on the compiler and linker flags of the build, so they are asked for only
    // when it was configured with them; the checks above hold for any build.
    if (MOTO_HARDENED) {  // a build that took Debian's hardening flags
      EXPECT_NE(dynamic.out.find("NOW"), std::string::npos) << "no BIND_NOW\n" << dynamic.out;
      EXPECT_NE(symbols.out.find("__stack_chk_fail"), std::string::npos);
      // Fortified functions are imported under names like __printf_chk@GLIBC. The "@" keeps
      // __stack_chk_fail, already looked for above, from satisfying this check as well.
      EXPECT_NE(symbols.out.find("_chk@"), std::string::npos) << "no fortified calls";
    }
  }
  for (const char* dbgsym : {"motogame-dbgsym", "moto-services-dbgsym"}) {
    Shell contents = sh("dpkg-deb --contents " + (dir / (std::string(dbgsym) + "_" + v + "_" + arch + ".ddeb")).string());
    // Debuggers look up separate debug files by build id under this folder, so the files have to
    // be packaged there to be found.
    EXPECT_NE(contents.out.find("./usr/lib/debug/.build-id/"), std::string::npos) << dbgsym << "\n" << contents.out;
  }

  // No error and no warning; what is overridden says why in packaging/lintian/.
  Shell lintian = sh("lintian --fail-on error,warning " + game.string() + " " + data.string() + " " + services.string());
  // --fail-on makes lintian's exit code depend on errors and warnings, so the code alone decides
  // and the output is there to explain a failure.
  EXPECT_EQ(lintian.code, 0) << lintian.out;
}

// The programs say the version the packages carry, and take -h for --help.
TEST_F(Installed, BothProgramsTellTheirVersion) {
  const fs::path prefix = install("usr");
  for (const char* program : {"games/motogame", "bin/moto-services"}) {
    const std::string name = fs::path(program).filename().string();
    Shell version = sh((prefix / program).string() + " --version");
    EXPECT_EQ(version.code, 0);
    // The whole output is compared, and sh() joins stderr to it, so a stray warning or log line
    // fails this too.
    EXPECT_EQ(version.out, name + " " + MOTOGAME_VERSION + "\n");
    Shell help = sh((prefix / program).string() + " -h");
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("Usage: " + name), std::string::npos) << help.out;
  }
}

// What software centres read: the metainfo that appstreamcli accepts, the
// screenshots it names kept in the repository at the sizes it gives.
TEST_F(Installed, TheMetainfoIsValidAndItsScreenshotsAreKept) {
  const fs::path prefix = install("usr");
  const fs::path metainfo = prefix / "share/metainfo/example.motogame.motogame.metainfo.xml";
  // --no-net leaves out the checks that fetch the file's links, so the result doesn't depend on a
  // connection.
  Shell validate = sh("appstreamcli validate --no-net " + metainfo.string());
  EXPECT_EQ(validate.code, 0) << validate.out;
  const std::string xml = slurp(metainfo);
  for (const std::string& has : {std::string("<launchable type=\"desktop-id\">motogame.desktop</launchable>"),
                                 std::string("<binary>motogame</binary>"), std::string("<content_rating"),
                                 "<release version=\"" + std::string(MOTOGAME_VERSION) + "\""})
    EXPECT_NE(xml.find(has), std::string::npos) << has;
  EXPECT_TRUE(fs::is_regular_file(prefix / "share/applications/motogame.desktop"));
  // Groups 1 and 2 are the declared width and height, group 3 the file name after the last slash
  // of the address. The name must be lowercase letters and ".png": an image named otherwise is not
  // matched, and so not checked.
  std::regex image("<image type=\"source\" width=\"([0-9]+)\" height=\"([0-9]+)\">[^<]*/([a-z]+\\.png)</image>");
  int shots = 0;
  for (std::sregex_iterator it(xml.begin(), xml.end(), image), end; it != end; ++it, ++shots) {
    const std::string png = slurp(fs::path(MOTOGAME_SOURCE_DIR) / "packaging/screenshots" / (*it)[3].str());
    ASSERT_GT(png.size(), 24u) << (*it)[3];
    // Gives the number as decimal text, to compare directly with the attribute: bytes 0, 0, 5, 0
    // are 5 * 256, so "1280".
    auto be32 = [&](size_t at) {
      return std::to_string((unsigned char)png[at] << 24 | (unsigned char)png[at + 1] << 16 |
                            (unsigned char)png[at + 2] << 8 | (unsigned char)png[at + 3]);
    };
    EXPECT_EQ(be32(16), (*it)[1].str()) << (*it)[3];
    EXPECT_EQ(be32(20), (*it)[2].str()) << (*it)[3];
  }
  // Guards against a pattern that no longer matches anything, which would skip every check in the
  // loop.
  EXPECT_GE(shots, 1);
  const std::string svg = slurp(prefix / "share/icons/hicolor/scalable/apps/motogame.svg");
  EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
}

// moto-services as the package starts it: the installed program with the
// installed configuration file, in a state folder as systemd's StateDirectory=
// gives it. Only the port differs (a test takes a free one, not 7350).
TEST_F(Installed, ServicesAnswerFromTheInstalledConfiguration) {
  const fs::path prefix = install("usr");
  // With a prefix ending in usr, the configuration and the unit are installed beside it, in
  // dir/etc and dir/lib, as /etc and /lib lie beside /usr.
  const fs::path conf = dir / "etc/moto-services/moto-services.conf";
  const std::string unit = slurp(dir / "lib/systemd/system/moto-services.service");
  // The unit must start the program with the packaged configuration and keep its sandboxing. Each
  // text ends in a newline, so a longer value, such as an extra argument, doesn't match.
  for (const char* line : {"ExecStart=/usr/bin/moto-services --config /etc/moto-services/moto-services.conf\n",
                           "DynamicUser=yes\n", "StateDirectory=moto-services\n", "ConfigurationDirectory=moto-services\n",
                           "ProtectSystem=strict\n", "NoNewPrivileges=yes\n", "PrivateTmp=yes\n"})
    EXPECT_NE(unit.find(line), std::string::npos) << line;
  EXPECT_EQ(unit.find("SECRET"), std::string::npos) << "no secret in the unit";
  ASSERT_TRUE(fs::is_regular_file(conf));

  const fs::path state = dir / "state", out = dir / "services.txt";
  fs::create_directories(state);
  ::chmod(state.c_str(), 0700);
  pid_t pid = ::fork();
  if (pid == 0) {
    // The child sends both its streams to a file, which the parent polls for the address. Its
    // environment gets the state folder and loses both secrets, so the service has to make its
    // own.
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::setenv("STATE_DIRECTORY", state.c_str(), 1);
    ::unsetenv("MOTO_SERVICES_SECRET");
    ::unsetenv("MOTO_TURN_SECRET");
    // Port 0 lets the kernel choose a free port, which the parent reads from the log. If the
    // program can't be started the child ends with 127, and the wait below runs out without an
    // address.
    const std::string program = (prefix / "bin/moto-services").string();
    ::execl(program.c_str(), program.c_str(), "--config", conf.c_str(), "--listen", "127.0.0.1:0",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::smatch m;
  std::string text;
  const std::regex listening("listening on (http://127\\.0\\.0\\.1:[0-9]+)");
  // Waits up to 500 * 20 ms, ten seconds. The text read in the last round is not searched by the
  // loop, so the assertion after it searches once more. The match points into text, which must
  // stay unchanged until the address is taken from it.
  for (int i = 0; i < 500 && !std::regex_search(text, m, listening); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    text = slurp(out);
  }
  ASSERT_TRUE(std::regex_search(text, m, listening)) << text;
  httplib::Client http(m[1].str());
  http.set_read_timeout(10, 0);
  auto health = http.Get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  // Signs in a new anonymous player and returns the access token. It returns a value, so it can
  // only use EXPECT; a request with no reply gives an empty token.
  auto signIn = [&] {
    auto r = http.Post("/v1/auth/anonymous", "{}", "application/json");
    EXPECT_TRUE(r && r->status == 200);
    return r ? nlohmann::json::parse(r->body, nullptr, false).value("accessToken", "") : "";
  };
  // Two separate players: the lobby made by the first has to be visible to the second, not just to
  // its owner.
  const std::string host = signIn(), guest = signIn();
  auto made = http.Post("/v1/lobbies", {{"Authorization", "Bearer " + host}}, R"({"name":"Sala","maxPlayers":4})",
                        "application/json");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->status, 201) << made->body;
  auto listed = http.Post("/v1/lobbies/query", {{"Authorization", "Bearer " + guest}}, "{}", "application/json");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->status, 200);
  auto results = nlohmann::json::parse(listed->body)["results"];
  // The state folder is new, so the lobby made above must be the only one.
  ASSERT_EQ(results.size(), 1u) << listed->body;
  EXPECT_EQ(results[0]["name"], "Sala");

  ::kill(pid, SIGTERM);
  // Waiting for the exit code shows that SIGTERM leads to an orderly stop, and it means the log is
  // complete before it is searched for the secrets.
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(out);
  // The configuration's relative secret paths are inside the state folder,
  // made at first start with mode 0600, and never printed.
  for (const char* secret : {"secret", "turn-secret"}) {
    struct stat st{};
    ASSERT_EQ(::stat((state / secret).c_str(), &st), 0) << secret;
    // The mask drops the file type bits and leaves the permissions: 0100600 & 0777 is 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << secret;
    std::string value = slurp(state / secret);
    // Keeps the first line only; with its newline the value might not match where the log prints
    // it in the middle of a line.
    value = value.substr(0, value.find('\n'));
    EXPECT_EQ(slurp(out).find(value), std::string::npos) << secret << " was printed";
  }
  EXPECT_TRUE(fs::is_regular_file(state / "services.sqlite"));
}

// --dev from the installed program: coturn found on the PATH, or a clear word
// that it is not installed.
TEST_F(Installed, DevFromTheInstalledProgramNeedsCoturnAndSaysSo) {
  const fs::path prefix = install("usr");
  const fs::path empty = dir / "empty-path";
  fs::create_directories(empty);
  // The empty PATH is set for the program alone, which is started by its full path and so needs
  // none. The result is then the same on a machine that has coturn.
  Shell missing = sh("env PATH=" + empty.string() + " " + (prefix / "bin/moto-services").string() +
                     " --dev --listen 127.0.0.1:0 --data " + (dir / "data").string());
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.out.find("coturn's turnserver is not on the PATH"), std::string::npos) << missing.out;
  EXPECT_NE(missing.out.find("apt install coturn"), std::string::npos) << missing.out;
}

// The unit itself under systemd, where systemd runs (not in a container): a
// copy of the installed unit under a name of its own, started, answering, and
// stopped. Elsewhere ServicesAnswerFromTheInstalledConfiguration runs the same
// program with the same configuration.
TEST_F(Installed, TheUnitStartsAndStopsUnderSystemd) {
  // The folder exists only where systemd is the running init, and root is needed to write the unit
  // and start it.
  if (!fs::is_directory("/run/systemd/system") || ::geteuid() != 0)
    GTEST_SKIP() << "systemd is not running here (or not as root)";
  const std::string name = "moto-services-test-" + std::to_string(::getpid());
  // Under /run: the unit's PrivateTmp= hides this machine's /tmp from the service.
  const fs::path root = fs::path("/run") / name, unitFile = fs::path("/run/systemd/system") / (name + ".service");
  // Undoes the test on every way out, a failed ASSERT included, and so is declared before anything
  // is installed. As a local it ends before the fixture, whose folder sh() still needs. The
  // service stops before its files go, and the reload follows the removal so that systemd forgets
  // the unit. The error codes keep paths that were never made from throwing.
  struct Cleanup {
    std::function<void()> f;
    ~Cleanup() { f(); }
  } cleanup{[&] {
    sh("systemctl stop " + name);
    std::error_code ec;
    fs::remove(unitFile, ec);
    sh("systemctl daemon-reload");
    for (const fs::path& p : {root, fs::path("/etc") / name, fs::path("/var/lib/private") / name, fs::path("/var/lib") / name})
      fs::remove_all(p, ec);
  }};
  // Installs just the services component, so the game and its content don't land in /run.
  Shell installed = sh(std::string(CMAKE_COMMAND) + " --install " + MOTOGAME_BUILD_DIR + " --component services --prefix " +
                       (root / "usr").string());
  ASSERT_EQ(installed.code, 0) << installed.out;
  int port = 0;
  {
    // Binds to port 0, asks the kernel which port it gave, and closes the socket so the service
    // can take it. The number has to be known before the unit is written.
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    ::close(s);
  }
  std::string unit = slurp(root / "lib/systemd/system/moto-services.service");
  // Changes the first occurrence and fails the test if the text isn't there, so a reworded unit
  // can't slip through with its packaged paths.
  auto replace = [&](const std::string& from, const std::string& to) {
    auto at = unit.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    unit.replace(at, from.size(), to);
  };
  replace("ExecStart=/usr/bin/moto-services --config /etc/moto-services/moto-services.conf",
          "ExecStart=" + (root / "usr/bin/moto-services").string() + " --config " +
              (root / "etc/moto-services/moto-services.conf").string() + " --listen 127.0.0.1:" + std::to_string(port));
  // State and configuration folders get the test's own name, so a moto-services already installed
  // on this machine keeps its data, and Cleanup can delete them.
  replace("StateDirectory=moto-services\n", "StateDirectory=" + name + "\n");
  replace("ConfigurationDirectory=moto-services\n", "ConfigurationDirectory=" + name + "\n");
  std::ofstream(unitFile) << unit;
  // systemd doesn't know the new unit file until it is told to reload.
  ASSERT_EQ(sh("systemctl daemon-reload").code, 0);
  Shell start = sh("systemctl start " + name);
  ASSERT_EQ(start.code, 0) << start.out << sh("journalctl -u " + name + " --no-pager -n 30").out;
  httplib::Client http("127.0.0.1", port);
  http.set_read_timeout(5, 0);
  int healthStatus = 0;
  // Retries while the connection fails, with 250 pauses of 20 ms, about five seconds, and stops at
  // the first reply, whatever its status. Zero after the loop means nothing answered.
  for (int i = 0; i < 250 && healthStatus == 0; ++i) {
    if (auto r = http.Get("/healthz")) healthStatus = r->status;
    else std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(healthStatus, 200) << sh("journalctl -u " + name + " --no-pager -n 30").out;
  auto signIn = http.Post("/v1/auth/anonymous", "{}", "application/json");
  ASSERT_TRUE(signIn);
  EXPECT_EQ(signIn->status, 200);
  // With DynamicUser= systemd keeps the real state folder under /var/lib/private and makes
  // /var/lib/NAME a link to it.
  EXPECT_TRUE(fs::is_regular_file(fs::path("/var/lib/private") / name / "secret")) << "the secret in the state folder";
  EXPECT_EQ(sh("systemctl stop " + name).code, 0);
  // The text is compared because is-active exits with an error code for any unit that isn't
  // active. A service that ended badly would show "failed" here.
  EXPECT_EQ(sh("systemctl is-active " + name).out, "inactive\n");
}
