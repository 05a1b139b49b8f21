/*
 * Answers ad calls given as method, path and body: picks a creative for an ad unit, records the
 * serve in SQLite, and later counts what became of it. handle() routes each call to fill, event or
 * creative in Impl. A fill stores a row under a fresh response id; an event must quote that id,
 * and the impression time it writes feeds the cap and interval checks of later fills. The unit and
 * creative maps are built in the constructor and only read afterwards, while the connection and
 * the random source are shared under one mutex.
 */
#include "services/ads/AdServer.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>
#include <variant>

namespace moto::services {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Accepts ASCII letters, digits, '-' and '_', and with allowPunct also '/', '.', '~' and ':'.
// Empty text fails. Creative ids end up in URLs and unit ids in metric labels, so quotes,
// backslashes and spaces must stay out.
bool isIdText(const std::string& s, size_t maxLen, bool allowPunct) {
  if (s.empty() || s.size() > maxLen) return false;
  for (char c : s) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    const bool punct = allowPunct && (c == '/' || c == '.' || c == '~' || c == ':');
    if (!alnum && !punct) return false;
  }
  return true;
}

bool isFormat(const std::string& f) {
  return f == "banner" || f == "interstitial" || f == "rewarded" || f == "app_open";
}

bool isHttpUrl(const std::string& u) {
  for (const char* scheme : {"http://", "https://"}) {
    const size_t n = std::strlen(scheme);
    if (u.size() > n && u.compare(0, n, scheme) == 0 && u[n] != '/') {
      for (char c : u)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f) return false;
      return u.size() <= 2048;
    }
  }
  return false;
}

// Width and height from a PNG's header; false when it is not a PNG.
bool pngSize(const std::string& bytes, int& w, int& h) {
  static const char kPng[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
  // 33 bytes is the signature (8) plus a whole IHDR chunk: length 4, type 4, data 13, checksum 4.
  // The size test comes first because the reads below reach byte 23.
  if (bytes.size() < 33 || std::memcmp(bytes.data(), kPng, 8) != 0 || bytes.compare(12, 4, "IHDR") != 0) return false;
  // Big-endian read. Each byte goes through uint8_t because a plain char may be signed and would
  // smear its sign over the higher bits. Bytes 00 00 01 40 give 320; a value with the top bit set
  // turns negative and fails the check below.
  auto be = [&](size_t o) {
    return static_cast<int>((static_cast<uint32_t>(static_cast<uint8_t>(bytes[o])) << 24) |
                            (static_cast<uint32_t>(static_cast<uint8_t>(bytes[o + 1])) << 16) |
                            (static_cast<uint32_t>(static_cast<uint8_t>(bytes[o + 2])) << 8) |
                            static_cast<uint32_t>(static_cast<uint8_t>(bytes[o + 3])));
  };
  w = be(16);
  h = be(20);
  return w > 0 && h > 0;
}

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("can't read '" + p.string() + "'");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

HttpReply jsonReply(int status, const json& j) { return {status, "application/json", j.dump()}; }
// The services' refusal form: a stable code for programs and a message for people.
HttpReply errorReply(int status, const std::string& code, const std::string& why) {
  return jsonReply(status, json{{"error", {{"code", code}, {"message", why}}}});
}

// The query in fill that finds the last full-screen impression spells out the same rule as format
// != 'banner'; change both together.
bool isFullScreen(const std::string& format) { return format != "banner"; }

}  // namespace

// Broken JSON and missing or mistyped fields both come out as a runtime_error led by the file's
// path. Fields read with at() are required, those read with value() have a default. Ids, formats
// and the fill rate are checked by the AdServer constructor, not here.
AdServerConfig loadAdServerConfig(const std::string& path) {
  json j;
  try {
    j = json::parse(readAll(path));
  } catch (const json::exception& e) {
    throw std::runtime_error(path + ": not valid JSON (" + e.what() + ")");
  }
  AdServerConfig c;
  try {
    c.minIntervalSeconds = j.value("minIntervalSeconds", 30);
    // Relative to the folder of the configuration file, not the working directory: "conf/ads.json"
    // with no entry gives "conf/creatives". An absolute entry replaces the parent altogether.
    c.creativesDir = (fs::path(path).parent_path() / j.value("creativesDir", "creatives")).string();
    for (const json& u : j.at("units")) {
      AdUnitConfig unit;
      unit.id = u.at("id").get<std::string>();
      unit.format = u.at("format").get<std::string>();
      unit.fillRate = u.value("fillRate", 1.0);
      unit.capPerHour = u.value("capPerHour", 0);
      unit.rewardType = u.value("rewardType", "coins");
      unit.rewardAmount = u.value("rewardAmount", 0.0);
      unit.closeAfterSeconds = u.value("closeAfterSeconds", 5.0f);
      unit.rewardSeconds = u.value("rewardSeconds", 15.0f);
      // The default's type decides how the number is read, so int64_t{0} keeps values beyond 32
      // bits whole.
      unit.valueMicros = u.value("valueMicros", int64_t{0});
      c.units.push_back(unit);
    }
    for (const json& k : j.at("creatives")) {
      CreativeConfig cr;
      cr.id = k.at("id").get<std::string>();
      cr.format = k.at("format").get<std::string>();
      cr.file = k.at("file").get<std::string>();
      cr.clickUrl = k.value("clickUrl", "");
      c.creatives.push_back(cr);
    }
  } catch (const json::exception& e) {
    throw std::runtime_error(path + ": " + e.what());
  }
  return c;
}

// The two maps are read without the mutex because they do not change after construction. run,
// scalar and bump take no lock themselves: the mutex is not recursive, and their callers already
// hold it.
struct AdServer::Impl {
  struct Creative {
    CreativeConfig config;
    std::string bytes;
  };
  AdServerConfig config;
  std::map<std::string, AdUnitConfig> units;
  std::map<std::string, Creative> creatives;
  std::mutex mutex;  // the connection and the random source
  sqlite3* db = nullptr;
  std::mt19937_64 rng;

  int64_t now() const {
    if (config.clock) return config.clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  void exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::string why = err ? err : "unknown";
      sqlite3_free(err);
      throw std::runtime_error("ad store: " + why);
    }
  }

  // One statement with text and integer parameters bound in order; `row` sees each result row.
  using Param = std::variant<std::string, int64_t, std::nullptr_t>;
  // Prepares, binds, steps to the end and finalizes in one call. Column pointers seen by `row`
  // last only until the next step, so a callback must copy text it wants to keep. Ending on
  // anything but SQLITE_DONE throws.
  void run(const char* sql, const std::vector<Param>& params, const std::function<void(sqlite3_stmt*)>& row = {}) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("ad store: ") + sqlite3_errmsg(db));
    for (size_t i = 0; i < params.size(); ++i) {
      // SQLite numbers parameters from 1. SQLITE_TRANSIENT makes it take its own copy of the text.
      const int at = static_cast<int>(i + 1);
      if (auto* s = std::get_if<std::string>(&params[i])) sqlite3_bind_text(st, at, s->c_str(), -1, SQLITE_TRANSIENT);
      else if (auto* n = std::get_if<int64_t>(&params[i])) sqlite3_bind_int64(st, at, *n);
      else sqlite3_bind_null(st, at);
    }
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
      if (row) row(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) throw std::runtime_error(std::string("ad store: ") + sqlite3_errmsg(db));
  }

  // Gives the first column of the last row, or 0 without rows; the queries passed here are
  // aggregates, which yield exactly one row.
  int64_t scalar(const char* sql, const std::vector<Param>& params) {
    int64_t v = 0;
    run(sql, params, [&](sqlite3_stmt* st) { v = sqlite3_column_int64(st, 0); });
    return v;
  }

  // The conflict clause rests on the primary key (unit, kind): the first call inserts 1, later
  // ones add 1 to that row.
  void bump(const std::string& unit, const std::string& kind) {
    run("INSERT INTO ad_counts(unit, kind, n) VALUES(?, ?, 1) ON CONFLICT(unit, kind) DO UPDATE SET n = n + 1",
        {unit, kind});
  }

  // Refusals made before the lock leave no trace in the counters. After it, a request ends as
  // "fill" or "no_fill" unless something throws, so those two add up to "request". A no-fill is a
  // normal answer with status 200, not an error.
  HttpReply fill(const std::string& body) {
    json j;
    try {
      j = json::parse(body);
    } catch (...) {
      return errorReply(400, "bad_json", "the request is not JSON");
    }
    if (!j.is_object() || !j.contains("adUnit") || !j["adUnit"].is_string() || !j.contains("format") ||
        !j["format"].is_string())
      return errorReply(400, "bad_request", "adUnit and format are required");
    const std::string unitId = j["adUnit"], format = j["format"];
    const std::string consent = j.value("consent", "");
    if (consent != "personalised" && consent != "non_personalised")
      return errorReply(400, "bad_consent", "consent must be personalised or non_personalised");
    std::string player;
    // A player id sent without personalised consent is ignored rather than refused and never
    // reaches the store. An empty player skips the cap and interval checks below.
    if (consent == "personalised" && j.contains("player")) {
      if (!j["player"].is_string() || !isIdText(j["player"], 64, false)) return errorReply(400, "bad_request", "player is not usable");
      player = j["player"];
    }
    auto u = units.find(unitId);
    if (u == units.end()) return errorReply(404, "ad_unit_not_found", "unknown ad unit");
    const AdUnitConfig& unit = u->second;
    if (unit.format != format) return errorReply(400, "wrong_format", "the ad unit is a " + unit.format + " unit, not " + format);

    // Held to the end, so the cap query, the random draws and the insert of one request cannot
    // interleave with another's.
    std::lock_guard lock(mutex);
    const int64_t t = now();
    bump(unit.id, "request");
    auto noFill = [&](const std::string& why) {
      bump(unit.id, "no_fill");
      return jsonReply(200, json{{"fill", false}, {"reason", why}});
    };
    // The draw lies in [0, 1), so a rate of 1 lets every request on and a rate of 0 none. At 0.25
    // a draw of 0.1 goes on and one of 0.25 is turned away.
    if (std::uniform_real_distribution<double>(0, 1)(rng) >= unit.fillRate) return noFill("no ad this time (fill rate)");
    // Caps count the ads a player was shown; the minimum interval travels with
    // the ad (showAfterSeconds), so an ad can be loaded early and held back.
    int64_t showAfterMs = 0;
    if (!player.empty()) {
      // An impression exactly 3,600,000 ms old has already left the window. With a cap of 3, the
      // third impression within the hour blocks the next fill.
      if (unit.capPerHour > 0 &&
          scalar("SELECT COUNT(*) FROM ad_serves WHERE player = ? AND unit = ? AND impression = 1 AND impression_ms > ?",
                 {player, unit.id, t - 3600 * 1000}) >= unit.capPerHour)
        return noFill("the frequency cap of this ad unit is reached");
      if (isFullScreen(unit.format)) {
        // Looks across all full-screen units, not just this one; COALESCE turns "none yet" into 0.
        // With the last impression at 100000, an interval of 30 s and t = 112000, showAfterMs is
        // 100000 + 30000 - 112000 = 18000, sent as 18 seconds. Once the interval has passed, max
        // keeps it at 0.
        const int64_t last = scalar(
            "SELECT COALESCE(MAX(impression_ms), 0) FROM ad_serves WHERE player = ? AND format != 'banner' AND impression = 1",
            {player});
        if (last > 0) showAfterMs = std::max<int64_t>(0, last + int64_t{config.minIntervalSeconds} * 1000 - t);
      }
    }
    std::vector<const Creative*> fits;
    for (auto& [id, c] : creatives)
      if (c.config.format == unit.format) fits.push_back(&c);
    if (fits.empty()) return noFill("no creative for this format");
    const Creative& c = *fits[std::uniform_int_distribution<size_t>(0, fits.size() - 1)(rng)];
    static const char* hex = "0123456789abcdef";
    // 24 hex digits, 96 random bits. The id is the primary key of ad_serves, so a repeat makes the
    // insert throw instead of overwriting an earlier serve.
    std::string responseId;
    for (int i = 0; i < 24; ++i) responseId += hex[rng() % 16];
    // The row must exist before the reply leaves, since event() finds the serve by this id.
    // Without a player the column is NULL, which the cap query never matches and servesWithPlayer
    // leaves out.
    run("INSERT INTO ad_serves(id, unit, creative, format, player, served_ms) VALUES(?, ?, ?, ?, ?, ?)",
        {responseId, unit.id, c.config.id, unit.format, player.empty() ? Param{nullptr} : Param{player}, t});
    bump(unit.id, "fill");
    json reply = {{"fill", true},
                  {"responseId", responseId},
                  {"creative",
                   {{"id", c.config.id},
                    {"url", "/ads/v1/creatives/" + c.config.id + ".png"},
                    {"width", c.config.width},
                    {"height", c.config.height},
                    {"type", "image/png"}}},
                  {"closeAfterSeconds", unit.closeAfterSeconds},
                  {"showAfterSeconds", static_cast<double>(showAfterMs) / 1000.0},
                  {"valueMicros", unit.valueMicros},
                  {"source", "moto-services"}};
    if (!c.config.clickUrl.empty()) reply["clickUrl"] = c.config.clickUrl;
    if (unit.format == "rewarded") {
      reply["reward"] = {{"type", unit.rewardType}, {"amount", unit.rewardAmount}};
      reply["rewardSeconds"] = unit.rewardSeconds;
    }
    return jsonReply(200, reply);
  }

  // Marks a serve as shown, clicked or rewarded. Lookup, update and count happen under one lock,
  // so two equal reports arriving together cannot both find the flag at 0.
  HttpReply event(const std::string& body) {
    json j;
    try {
      j = json::parse(body);
    } catch (...) {
      return errorReply(400, "bad_json", "the request is not JSON");
    }
    if (!j.is_object() || !j.contains("responseId") || !j["responseId"].is_string() || !j.contains("kind") ||
        !j["kind"].is_string())
      return errorReply(400, "bad_request", "responseId and kind are required");
    const std::string id = j["responseId"], kind = j["kind"];
    if (kind != "impression" && kind != "click" && kind != "reward") return errorReply(400, "bad_request", "unknown kind");
    std::lock_guard lock(mutex);
    std::string unit, format, creative;
    // Stays -1 when no row matches; a stored flag is 0 or 1.
    int64_t already = -1;
    // `kind` is one of three fixed words, so it can name the column.
    const std::string sql = "SELECT unit, format, creative, " + kind + " FROM ad_serves WHERE id = ?";
    run(sql.c_str(), {id}, [&](sqlite3_stmt* st) {
      unit = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      format = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
      creative = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
      already = sqlite3_column_int64(st, 3);
    });
    if (already < 0) return errorReply(404, "response_not_found", "unknown response");
    if (kind == "reward" && format != "rewarded") return errorReply(400, "not_rewarded", "only rewarded ads give rewards");
    if (kind == "click") {
      // The store can outlive a configuration, so the serve's creative may no longer exist; that
      // gets the same refusal as one without a click address.
      auto c = creatives.find(creative);
      if (c == creatives.end() || c->second.config.clickUrl.empty()) return errorReply(400, "no_click_through", "the ad has no click-through");
    }
    if (already) return jsonReply(200, json{{"counted", false}});  // each serve counts once per kind
    // An impression also stores when its report arrived, which the cap and interval queries in
    // fill read. The other kinds only set their flag.
    if (kind == "impression")
      run("UPDATE ad_serves SET impression = 1, impression_ms = ? WHERE id = ?", {now(), id});
    else
      run(("UPDATE ad_serves SET " + kind + " = 1 WHERE id = ?").c_str(), {id});
    bump(unit, kind);
    return jsonReply(200, json{{"counted", true}});
  }

  // "promo.png" looks up "promo"; a bare ".png" is refused because no id would remain. The bytes
  // come from memory, so the name never becomes a file path.
  HttpReply creative(const std::string& name) {
    const std::string suffix = ".png";
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      return errorReply(404, "creative_not_found", "no such creative");
    auto c = creatives.find(name.substr(0, name.size() - suffix.size()));
    if (c == creatives.end()) return errorReply(404, "creative_not_found", "no such creative");
    return {200, "image/png", c->second.bytes};
  }
};

// The whole configuration is checked before the store is opened, so a bad one leaves no new
// database file behind.
AdServer::AdServer(AdServerConfig config, const std::string& storePath) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.config = std::move(config);
  m.rng.seed(m.config.seed ? m.config.seed : std::random_device{}());
  for (const AdUnitConfig& u : m.config.units) {
    if (!isIdText(u.id, 128, true)) throw std::runtime_error("ad unit '" + u.id + "': not a usable id");
    if (!isFormat(u.format)) throw std::runtime_error("ad unit '" + u.id + "': unknown format '" + u.format + "'");
    // Written as a negation so that NaN, for which both comparisons are false, is refused too.
    if (!(u.fillRate >= 0 && u.fillRate <= 1)) throw std::runtime_error("ad unit '" + u.id + "': fillRate must be 0..1");
    // A repeated id replaces the earlier unit; creatives below behave the same way.
    m.units[u.id] = u;
  }
  for (CreativeConfig c : m.config.creatives) {
    if (!isIdText(c.id, 64, false)) throw std::runtime_error("creative '" + c.id + "': not a usable id");
    if (!isFormat(c.format)) throw std::runtime_error("creative '" + c.id + "': unknown format '" + c.format + "'");
    if (!c.clickUrl.empty() && !isHttpUrl(c.clickUrl))
      throw std::runtime_error("creative '" + c.id + "': the click address must be an http:// or https:// address");
    // The file must stay inside the creatives folder.
    const fs::path dir = fs::weakly_canonical(m.config.creativesDir);
    // weakly_canonical resolves ".." and symbolic links before the comparison, and an absolute
    // c.file replaces dir in the join. With dir /srv/art, "../x.png" becomes /srv/x.png, whose
    // relative path starts with ".." and is refused.
    const fs::path file = fs::weakly_canonical(dir / c.file);
    const auto rel = file.lexically_relative(dir);
    if (c.file.empty() || rel.empty() || *rel.begin() == "..")
      throw std::runtime_error("creative '" + c.id + "': its file must be inside " + dir.string());
    // The picture stays in memory from here on, so a change on disk shows only after a restart.
    // The measured size goes into this copy of the config, the one fill reads.
    Impl::Creative made{c, readAll(file)};
    if (!pngSize(made.bytes, made.config.width, made.config.height))
      throw std::runtime_error("creative '" + c.id + "': " + file.string() + " is not a PNG picture");
    m.creatives[c.id] = std::move(made);
  }
  if (sqlite3_open(storePath.c_str(), &m.db) != SQLITE_OK) {
    // SQLite normally hands back a handle even when opening fails. It holds the message, so that
    // is copied before the handle is closed.
    std::string why = m.db ? sqlite3_errmsg(m.db) : "out of memory";
    sqlite3_close(m.db);
    throw std::runtime_error("ad store '" + storePath + "': " + why);
  }
  sqlite3_busy_timeout(m.db, 5000);
  m.exec("PRAGMA journal_mode=WAL");
  m.exec(
      "CREATE TABLE IF NOT EXISTS ad_counts(unit TEXT NOT NULL, kind TEXT NOT NULL, n INTEGER NOT NULL,"
      " PRIMARY KEY(unit, kind));"
      "CREATE TABLE IF NOT EXISTS ad_serves(id TEXT PRIMARY KEY, unit TEXT NOT NULL, creative TEXT NOT NULL,"
      " format TEXT NOT NULL, player TEXT, served_ms INTEGER NOT NULL, impression INTEGER NOT NULL DEFAULT 0,"
      " impression_ms INTEGER,"
      " click INTEGER NOT NULL DEFAULT 0, reward INTEGER NOT NULL DEFAULT 0);"
      "CREATE INDEX IF NOT EXISTS ad_serves_player ON ad_serves(player, served_ms);");
  // Stores made before impressions had a time get the column (already there: an error to ignore).
  sqlite3_exec(m.db, "ALTER TABLE ad_serves ADD COLUMN impression_ms INTEGER", nullptr, nullptr, nullptr);
}

AdServer::~AdServer() { sqlite3_close(impl_->db); }

// Paths are compared exactly, so a query string left on one ends in a 404.
HttpReply AdServer::handle(const std::string& method, const std::string& path, const std::string& body) {
  try {
    if (method == "POST" && path == "/ads/v1/fill") return impl_->fill(body);
    if (method == "POST" && path == "/ads/v1/events") return impl_->event(body);
    const std::string creatives = "/ads/v1/creatives/";
    if (method == "GET" && path.rfind(creatives, 0) == 0) return impl_->creative(path.substr(creatives.size()));
    return errorReply(404, "not_found", "not found");
  } catch (const std::exception&) {
    // The detail stays here: a reply never carries a query or a file name.
    return errorReply(500, "internal", "the ad server failed to answer; try again");
  }
}

std::string AdServer::metrics() {
  std::lock_guard lock(impl_->mutex);
  std::string out =
      "# HELP moto_ads_total Ad requests, fills, no-fills, impressions, clicks and rewards per ad unit.\n"
      "# TYPE moto_ads_total counter\n";
  // A line looks like moto_ads_total{unit="home",kind="fill"} 3. Unit ids go in unescaped because
  // isIdText bars quotes, backslashes and line breaks.
  impl_->run("SELECT unit, kind, n FROM ad_counts ORDER BY unit, kind", {}, [&](sqlite3_stmt* st) {
    out += "moto_ads_total{unit=\"" + std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) +
           "\",kind=\"" + reinterpret_cast<const char*>(sqlite3_column_text(st, 1)) + "\"} " +
           std::to_string(sqlite3_column_int64(st, 2)) + "\n";
  });
  return out;
}

// SUM over no rows is NULL, so COALESCE gives 0 for a unit or kind not counted yet.
int64_t AdServer::count(const std::string& unit, const std::string& kind) {
  std::lock_guard lock(impl_->mutex);
  return impl_->scalar("SELECT COALESCE(SUM(n), 0) FROM ad_counts WHERE unit = ? AND kind = ?", {unit, kind});
}

int64_t AdServer::servesWithPlayer() {
  std::lock_guard lock(impl_->mutex);
  return impl_->scalar("SELECT COUNT(*) FROM ad_serves WHERE player IS NOT NULL", {});
}

}  // namespace moto::services
