// Lobbies: made, listed and queried, joined, kept alive by their host, left.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "services/server/Crypto.h"
#include "services/server/ServerImpl.h"
#include "services/server/Validation.h"

namespace moto::services {

namespace {

// The encoding is checked first because the later checks read the name as code points. The chain
// relies on fail not returning.
void checkName(const std::string& name) {
  if (!validUtf8(name)) fail(400, "bad_name", "the lobby name is not valid UTF-8");
  // Counts characters, not bytes: 32 letters "é" take 64 bytes and still fit.
  size_t n = codePoints(name);
  if (n < 1 || n > 32) fail(400, "bad_name", "the lobby name must have 1 to 32 characters");
  if (hasControl(name)) fail(400, "bad_name", "the lobby name holds control characters");
  // A list of names must not hold one that shows nothing or reads as another.
  if (!hasVisible(name)) fail(400, "bad_name", "the lobby name shows no character");
  if (hasDirectionOverride(name)) fail(400, "bad_name", "the lobby name holds a text-direction override");
}

// Takes 64 bits so that the range is checked before the callers narrow to int; 4294967298 would
// otherwise turn into 2.
void checkMaxPlayers(int64_t n) {
  if (n < 1 || n > 100) fail(400, "bad_max_players", "maxPlayers must be 1 to 100");
}

constexpr size_t kMaxDataEntries = 16;
constexpr size_t kMaxDataValueBytes = 512;

// Checks and normalises a data map: {key: {"value": text, "visibility": "public"|"member"}}.
// With `merge`, entries whose value is null are removed from `into`.
void mergeData(const json& in, json& into) {
  // Entries are applied to `into` one by one, so a failure midway leaves it half changed. Both
  // callers pass a local object and store it only after this returns.
  if (!in.is_object()) fail(400, "bad_data", "'data' must be an object");
  for (auto& [key, entry] : in.items()) {
    // The cast to unsigned char is needed because isalnum is undefined for negative values, which
    // bytes above 127 can be.
    bool keyOk = !key.empty() && key.size() <= 32 &&
                 std::all_of(key.begin(), key.end(), [](char c) {
                   return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
                 });
    if (!keyOk) fail(400, "bad_data", "data keys are 1 to 32 letters, digits, '_', '-' or '.'");
    // On an update this is how a host removes a key; on creation there is nothing to erase and the
    // entry is simply skipped.
    if (entry.is_null()) {
      into.erase(key);
      continue;
    }
    if (!entry.is_object()) fail(400, "bad_data", "data entry '" + key + "' must be an object");
    std::string value = needString(entry, "value");
    if (!validUtf8(value) || value.size() > kMaxDataValueBytes)
      fail(400, "bad_data", "data entry '" + key + "' must be valid UTF-8 of at most 512 bytes");
    // A visibility that is present but not a string becomes "?", which the next check refuses;
    // only a missing one falls back to public.
    std::string vis = entry.contains("visibility") && entry["visibility"].is_string() ? entry["visibility"].get<std::string>()
                      : entry.contains("visibility") ? std::string("?")
                                                     : std::string("public");
    if (vis != "public" && vis != "member") fail(400, "bad_data", "visibility is 'public' or 'member'");
    // The entry is replaced whole and built from these two fields, so other fields sent with it
    // are dropped. Sending a new value for a "member" entry without its visibility makes that
    // entry public.
    into[key] = {{"value", value}, {"visibility", vis}};
  }
  // Counted after the merge, so a full lobby may drop one key and add another in the same request:
  // 16 - 1 + 1 is still 16.
  if (into.size() > kMaxDataEntries) fail(400, "bad_data", "a lobby holds at most 16 data entries");
}

}  // namespace

json ServicesServer::Impl::lobbyJson(const LobbyRow& l, const std::string& viewer) const {
  // Membership decides what the viewer sees: members get all data entries, others only the public
  // ones. The rest of the answer is the same for both.
  bool member = std::find(l.members.begin(), l.members.end(), viewer) != l.members.end();
  json data = json::object();
  // Parses without exceptions: unreadable stored data is not an object, so the lobby is shown with
  // empty data instead of failing the request.
  json stored = json::parse(l.data, nullptr, false);
  if (stored.is_object())
    for (auto& [k, v] : stored.items())
      if (member || v.value("visibility", "public") == "public") data[k] = v;
  json players = json::array();
  for (auto& m : l.members) players.push_back({{"id", m}});
  return {{"id", l.id},
          {"name", l.name},
          {"hostId", l.hostId},
          {"maxPlayers", l.maxPlayers},
          {"availableSlots", l.maxPlayers - l.playerCount},
          {"isPrivate", l.isPrivate},
          {"players", players},
          {"data", data},
          {"created", l.createdMs},
          {"lastUpdated", l.updatedMs}};
}

// A lobby is live while its last heartbeat is no older than lobbyHideSeconds. With 30 s and a
// clock at 100000 ms, a heartbeat at 70000 still counts and one at 69999 does not. Unknown and
// silent lobbies both give nullopt, so callers cannot tell them apart; the row itself is left in
// the store.
std::optional<LobbyRow> ServicesServer::Impl::liveLobby(const std::string& id) {
  auto l = store->lobby(id);
  if (!l || l->heartbeatMs < now() - int64_t(cfg.lobbyHideSeconds) * 1000) return std::nullopt;
  return l;
}

// Reads the store directly instead of through liveLobby, so a host whose lobby has dropped out of
// sight can still reach it with a heartbeat, an update or a delete.
LobbyRow ServicesServer::Impl::hostOnly(const std::string& lobbyId, const Caller& c) {
  auto l = store->lobby(lobbyId);
  if (!l) fail(404, "lobby_not_found", "no such lobby");
  if (l->hostId != c.playerId) fail(403, "forbidden", "only the lobby's host may do this");
  return *l;
}

json ServicesServer::Impl::query(const httplib::Request& req, const Caller& c) {
  json body = parseBody(req);
  LobbyQuery q;
  int64_t count = body.contains("count") ? needInt(body, "count") : 10;
  if (count < 1 || count > 100) fail(400, "bad_query", "count must be 1 to 100");
  int64_t skip = body.contains("skip") ? needInt(body, "skip") : 0;
  if (skip < 0 || skip > 1000) fail(400, "bad_query", "skip must be 0 to 1000");
  // Refused openly, so a client does not take an ordered page for a random sample.
  if (optBool(body, "sampleResults", false)) fail(400, "bad_query", "sampled results are not offered");
  if (body.contains("filters")) {
    if (!body["filters"].is_array() || body["filters"].size() > 8) fail(400, "bad_query", "'filters' is a list of at most 8");
    for (auto& f : body["filters"]) {
      if (!f.is_object()) fail(400, "bad_query", "a filter is an object");
      LobbyFilter lf;
      std::string field = needString(f, "field"), op = needString(f, "op"), value = needString(f, "value");
      if (field == "AvailableSlots") lf.field = LobbyField::AvailableSlots;
      else if (field == "MaxPlayers") lf.field = LobbyField::MaxPlayers;
      else fail(400, "bad_query", "filter fields are AvailableSlots and MaxPlayers");
      static const std::map<std::string, CompareOp> ops = {{"EQ", CompareOp::Eq}, {"NE", CompareOp::Ne},
                                                           {"LT", CompareOp::Lt}, {"LE", CompareOp::Le},
                                                           {"GT", CompareOp::Gt}, {"GE", CompareOp::Ge}};
      auto it = ops.find(op);
      if (it == ops.end()) fail(400, "bad_query", "filter operators are EQ, NE, LT, LE, GT and GE");
      lf.op = it->second;
      char* end = nullptr;
      // strtoll sets errno on overflow but never clears it, so an old value would look like a
      // failure. `end` stops at the first unread character: "5x" leaves 'x' and is refused. An
      // empty text leaves nothing unread, so it needs its own test.
      errno = 0;
      long long v = std::strtoll(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || errno != 0 || v < -1000000 || v > 1000000)
        fail(400, "bad_query", "a filter value is a whole number written as text");
      lf.value = v;
      q.filters.push_back(lf);
    }
  }
  if (body.contains("order")) {
    // An empty list is accepted and keeps the query's default direction.
    if (!body["order"].is_array() || body["order"].size() > 1) fail(400, "bad_query", "'order' has at most one entry");
    for (auto& o : body["order"]) {
      if (!o.is_object() || needString(o, "field") != "Created")
        fail(400, "bad_query", "lobbies are ordered by the field Created");
      q.ascending = optBool(o, "asc", true);
    }
  }
  // The token binds the query it continues, so it cannot be replayed against another.
  json shape = {{"f", body.value("filters", json::array())}, {"a", q.ascending}, {"n", count}};
  std::string shapeHash = sha256Hex(shape.dump()).substr(0, 16);
  if (body.contains("continuationToken") && !body["continuationToken"].is_null()) {
    auto payload = verify("page", needString(body, "continuationToken"));
    // A token that fails verification becomes a null JSON value, which is not an object, so
    // forged, malformed and mismatched tokens all end in the same error.
    json t = payload ? json::parse(*payload, nullptr, false) : json();
    if (!t.is_object() || t.value("q", "") != shapeHash || !t["c"].is_number_integer() || !t["i"].is_string() ||
        !t["s"].is_number_integer())
      fail(400, "invalid_continuation_token", "the continuation token is not valid for this query");
    // The id stands beside the creation time because two lobbies can be made in the same
    // millisecond.
    q.after = LobbyCursor{t["c"].get<int64_t>(), t["i"].get<std::string>()};
    // The first page has already skipped its rows; skipping again would lose lobbies on each
    // further page. A skip sent along with a token is therefore ignored, though it is still
    // range-checked.
    q.skip = 0;
    (void)t["s"];
  } else {
    q.skip = int(skip);
  }
  q.limit = int(count);
  // Worked out anew for each page, so a lobby that falls silent between two pages may be missing
  // from the later one.
  q.visibleSinceMs = now() - int64_t(cfg.lobbyHideSeconds) * 1000;
  auto rows = store->query(q);
  json results = json::array();
  for (auto& l : rows) results.push_back(lobbyJson(l, c.playerId));
  json out = {{"results", results}};
  // A full page may have a next one; the token says where this page ended.
  if (int(rows.size()) == q.limit) {
    json t = {{"c", rows.back().createdMs}, {"i", rows.back().id}, {"q", shapeHash}, {"s", 0}};
    out["continuationToken"] = sign("page", t.dump());
  } else {
    out["continuationToken"] = nullptr;
  }
  return out;
}

void ServicesServer::Impl::lobbyRoutes() {
  // The handlers read the ids as matches[1] and matches[2], so the pattern must contain exactly
  // one capture group.
  const std::string id = kIdPattern;

  route("GET", "/v1/players/me/lobbies", "joined_lobbies", true,
        [this](const httplib::Request&, httplib::Response&, const Caller* c) {
          return json{{"lobbies", store->lobbiesOf(c->playerId)}};
        });

  route("POST", "/v1/lobbies", "lobby_create", true,
        [this](const httplib::Request& req, httplib::Response& res, const Caller* c) {
          json body = parseBody(req);
          LobbyRow l;
          l.name = needString(body, "name");
          checkName(l.name);
          int64_t max = needInt(body, "maxPlayers");
          checkMaxPlayers(max);
          l.maxPlayers = int(max);
          l.isPrivate = optBool(body, "isPrivate", false);
          json data = json::object();
          if (body.contains("data")) mergeData(body["data"], data);
          l.data = data.dump();
          // The limit is reached at equality: with a maximum of 3, a player already hosting 3 is
          // refused. The cutoff is the same one liveLobby uses.
          if (store->hostedLobbies(c->playerId, now() - int64_t(cfg.lobbyHideSeconds) * 1000) >=
              cfg.maxLobbiesPerPlayer)
            fail(409, "lobby_limit", "this player already hosts as many lobbies as allowed");
          l.id = randomHex(16);
          l.hostId = c->playerId;
          // The heartbeat starts at the creation time, so the lobby is live before its host has
          // sent one.
          l.createdMs = l.updatedMs = l.heartbeatMs = now();
          // The host is the first member, and the count must agree with the member list, since the
          // free slots are computed from the count.
          l.playerCount = 1;
          l.members = {c->playerId};
          store->insertLobby(l);
          res.status = 201;
          return lobbyJson(l, c->playerId);
        });

  route("POST", "/v1/lobbies/query", "lobby_query", true,
        [this](const httplib::Request& req, httplib::Response&, const Caller* c) { return query(req, *c); });

  route("GET", "/v1/lobbies/" + id, "lobby_get", true,
        [this](const httplib::Request& req, httplib::Response&, const Caller* c) {
          auto l = liveLobby(req.matches[1]);
          if (!l) fail(404, "lobby_not_found", "no such lobby");
          return lobbyJson(*l, c->playerId);
        });

  route("POST", "/v1/lobbies/" + id + "/join", "lobby_join", true,
        [this](const httplib::Request& req, httplib::Response&, const Caller* c) {
          std::string lid = req.matches[1];
          // The join call is given no heartbeat cutoff, so silent lobbies are turned away here.
          // The lobby can still vanish before the join, which is why Unknown is handled as well.
          if (!liveLobby(lid)) fail(404, "lobby_not_found", "the lobby is gone");
          switch (store->join(lid, c->playerId, now())) {
            case JoinOutcome::Unknown: fail(404, "lobby_not_found", "the lobby is gone");
            case JoinOutcome::Full: fail(409, "lobby_full", "the lobby is full");
            case JoinOutcome::Joined:
            // Joining twice counts as success, so a client that lost the first answer can simply
            // repeat the request.
            case JoinOutcome::AlreadyMember: break;
          }
          // Read again so that the answer shows the member list and count with the caller in it.
          auto l = store->lobby(lid);
          if (!l) fail(404, "lobby_not_found", "the lobby is gone");
          return lobbyJson(*l, c->playerId);
        });

  route("POST", "/v1/lobbies/" + id + "/heartbeat", "lobby_heartbeat", true,
        [this](const httplib::Request& req, httplib::Response& res, const Caller* c) {
          hostOnly(req.matches[1], *c);
          store->heartbeat(req.matches[1], now());
          res.status = 204;
          return json();
        });

  route("PATCH", "/v1/lobbies/" + id, "lobby_update", true,
        [this](const httplib::Request& req, httplib::Response&, const Caller* c) {
          // Works on a copy of the row: fields missing from the body keep their values, and a
          // failed check leaves the store untouched.
          LobbyRow l = hostOnly(req.matches[1], *c);
          json body = parseBody(req);
          if (body.contains("name")) {
            l.name = needString(body, "name");
            checkName(l.name);
          }
          if (body.contains("maxPlayers")) {
            int64_t max = needInt(body, "maxPlayers");
            checkMaxPlayers(max);
            // Compared with the count read above; lowering the maximum to exactly that count is
            // allowed and leaves no free slot.
            if (max < l.playerCount) fail(409, "too_few_slots", "more players are in than the new maximum");
            l.maxPlayers = int(max);
          }
          l.isPrivate = optBool(body, "isPrivate", l.isPrivate);
          if (body.contains("data")) {
            // Merging into the stored map keeps the keys the request does not name. Unreadable
            // stored data is replaced by an empty map.
            json data = json::parse(l.data, nullptr, false);
            if (!data.is_object()) data = json::object();
            mergeData(body["data"], data);
            l.data = data.dump();
          }
          l.updatedMs = now();
          // A false from the store is passed on as 409, so the client can read the lobby again and
          // retry.
          if (!store->updateLobby(l)) fail(409, "conflict", "the lobby changed meanwhile; try again");
          auto fresh = store->lobby(l.id);
          if (!fresh) fail(404, "lobby_not_found", "the lobby is gone");
          return lobbyJson(*fresh, c->playerId);
        });

  route("DELETE", "/v1/lobbies/" + id, "lobby_delete", true,
        [this](const httplib::Request& req, httplib::Response& res, const Caller* c) {
          hostOnly(req.matches[1], *c);
          store->deleteLobby(req.matches[1]);
          res.status = 204;
          return json();
        });

  route("DELETE", "/v1/lobbies/" + id + "/players/" + id, "lobby_remove_player", true,
        [this](const httplib::Request& req, httplib::Response& res, const Caller* c) {
          std::string lid = req.matches[1], pid = req.matches[2];
          // Not limited to live lobbies, so a player can also leave one whose host has gone
          // silent.
          auto l = store->lobby(lid);
          if (!l) fail(404, "lobby_not_found", "no such lobby");
          // Players may remove themselves, and the host may remove anyone. The order of the next
          // tests matters: a host's own id must end the lobby before it can be treated as an
          // ordinary member's.
          if (pid != c->playerId && l->hostId != c->playerId)
            fail(403, "forbidden", "only the player or the lobby's host may remove a player");
          // The room lives with its host: the host leaving ends the lobby.
          if (pid == l->hostId)
            store->deleteLobby(lid);
          else if (!store->removeMember(lid, pid))
            fail(404, "player_not_found", "the player is not in this lobby");
          res.status = 204;
          return json();
        });
}

}  // namespace moto::services
