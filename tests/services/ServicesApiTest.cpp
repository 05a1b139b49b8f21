// The services' HTTP API on both stores: sign-in and tokens, lobby visibility,
// paging while lobbies come and go, expiry, refusals, validation, abuse limits,
// relay allocations; and two instances sharing one PostgreSQL.
#include <set>

#include "services/server/Crypto.h"
#include "tests/services/ServicesFixture.h"

using namespace moto::testing;
using moto::services::base64Encode;
using moto::services::hmacSha1;

namespace {

// Drives the HTTP API as a client would, through a server the fixture sets up, once on SQLite and
// once on PostgreSQL. Players sign in for an access token, which goes with later calls; lobbies
// and allocations are then made, changed and read back by host, member and stranger, and each
// refusal is matched by status and error code. Time passes through advance(), so expiry and rate
// limits need no waiting, and reapNow() runs the cleanup on demand. The last test stands apart: it
// builds two servers itself on one PostgreSQL database.
class Services : public ServicesFixture {};

TEST_P(Services, SignInGivesAPlayerThatTheSessionTokenSignsInAgain) {
  Player p = signIn();
  EXPECT_FALSE(p.id.empty());
  EXPECT_FALSE(p.session.empty());
  Reply again = api->call("POST", "/v1/auth/anonymous", {{"sessionToken", p.session}});
  ASSERT_EQ(again.status, 200);
  EXPECT_EQ(again.body["playerId"], p.id);
  // Signing in without a session token makes a new player each time.
  EXPECT_NE(signIn().id, p.id);

  Reply refreshed = api->call("POST", "/v1/auth/refresh", {{"sessionToken", p.session}});
  ASSERT_EQ(refreshed.status, 200);
  EXPECT_EQ(refreshed.body["playerId"], p.id);

  // An unknown session is refused, not quietly turned into a new player, so a client learns that
  // its old identity was not found.
  Reply unknown = api->call("POST", "/v1/auth/anonymous", {{"sessionToken", "not-a-session"}});
  EXPECT_EQ(unknown.status, 401);
  EXPECT_EQ(errorCode(unknown), "invalid_session");
}

TEST_P(Services, ForgedMissingAndExpiredAccessTokensAreRefused) {
  Player p = signIn();
  std::string token = p.token;
  // A token is a payload, a dot and a signature. Taking another player's payload gives text that
  // is well formed but was never signed with this signature.
  std::string otherPayload = signIn().token.substr(0, token.find('.'));
  // The last case changes the last character but one, because the final character of base64 text
  // can hold unused bits and a change there might decode to the same bytes. Choosing B when the
  // character is A, and A otherwise, makes sure that it differs.
  struct Case {
    std::string token, code;
  } cases[] = {
      {"", "not_signed_in"},
      {"garbage", "invalid_token"},
      // Someone else's payload with this player's signature.
      {otherPayload + token.substr(token.find('.')), "invalid_token"},
      // One signature byte changed.
      {token.substr(0, token.size() - 2) + (token[token.size() - 2] == 'A' ? "B" : "A") + token.back(), "invalid_token"},
  };
  for (auto& c : cases) {
    Reply r = api->call("GET", "/v1/players/me/lobbies", json(), c.token);
    EXPECT_EQ(r.status, 401) << c.token;
    EXPECT_EQ(errorCode(r), c.code) << c.token;
  }
  // The untouched token still works, so the refusals above come from the changes. This must
  // precede the advance, after which the same token is 901 seconds old and expired.
  EXPECT_EQ(api->call("GET", "/v1/players/me/lobbies", json(), token).status, 200);
  advance(901 * 1000);
  Reply expired = api->call("GET", "/v1/players/me/lobbies", json(), token);
  EXPECT_EQ(expired.status, 401);
  EXPECT_EQ(errorCode(expired), "token_expired");
}

TEST_P(Services, MemberOnlyDataReachesMembersOnly) {
  Player host = signIn(), other = signIn();
  std::string id = createLobby(host, "Sala");
  Reply r = api->call("POST", "/v1/lobbies/query", json::object(), other.token);
  ASSERT_EQ(r.status, 200);
  ASSERT_EQ(r.body["results"].size(), 1u);
  json seen = r.body["results"][0];
  EXPECT_EQ(seen["name"], "Sala");
  EXPECT_EQ(seen["maxPlayers"], 5);
  EXPECT_EQ(seen["players"].size(), 1u);
  EXPECT_EQ(seen["data"]["VERSION"]["value"], "0.1.0");
  // A stranger sees VERSION but no trace of START_KEY, not even the key's name. The direct GET
  // below must hide it as the query does, since the id is known to anyone who can list the lobby.
  EXPECT_FALSE(seen["data"].contains("START_KEY"));
  EXPECT_FALSE(api->call("GET", "/v1/lobbies/" + id, json(), other.token).body["data"].contains("START_KEY"));

  Reply joined = api->call("POST", "/v1/lobbies/" + id + "/join", json::object(), other.token);
  ASSERT_EQ(joined.status, 200);
  EXPECT_EQ(joined.body["data"]["START_KEY"]["value"], "ABC234");
  // 5 places less the host and the new member leaves 3. The join answer itself already carries the
  // member-only data, so the joiner needs no second request.
  EXPECT_EQ(joined.body["availableSlots"], 3);
  EXPECT_EQ(api->call("GET", "/v1/players/me/lobbies", json(), other.token).body["lobbies"], json::array({id}));

  // A private lobby is never listed, but can be joined by id.
  json priv = lobbyBody("Secreta");
  priv["isPrivate"] = true;
  Reply p = api->call("POST", "/v1/lobbies", priv, host.token);
  ASSERT_EQ(p.status, 201);
  // Still one result, the public lobby: the count would be 2 if the private one were listed.
  EXPECT_EQ(api->call("POST", "/v1/lobbies/query", json::object(), other.token).body["results"].size(), 1u);
  EXPECT_EQ(api->call("POST", "/v1/lobbies/" + p.body["id"].get<std::string>() + "/join", json::object(), other.token)
                .status,
            200);
}

TEST_P(Services, PagesOfTenOldestFirstStayWholeWhileLobbiesComeAndGo) {
  std::vector<Player> hosts;
  std::vector<std::string> ids;
  for (int i = 0; i < 25; ++i) {
    hosts.push_back(signIn());
    ids.push_back(createLobby(hosts.back(), "L" + std::to_string(i), 2));
    // Moves the clock on between creations, so each lobby has its own creation time and "oldest
    // first" has one right answer.
    advance(1);
  }
  // A full lobby never appears: fill L3.
  Player filler = signIn();
  ASSERT_EQ(api->call("POST", "/v1/lobbies/" + ids[3] + "/join", json::object(), filler.token).status, 200);

  // Lobbies here have 2 places, so L3 with its host and the filler has 0 left and fails "greater
  // than 0". The first page is then L0 to L2 and L4 to L10.
  json q = {{"filters", {{{"field", "AvailableSlots"}, {"op", "GT"}, {"value", "0"}}}},
            {"order", {{{"field", "Created"}, {"asc", true}}}}};
  Player viewer = signIn();
  std::vector<std::string> seen;
  Reply page = api->call("POST", "/v1/lobbies/query", q, viewer.token);
  ASSERT_EQ(page.status, 200);
  ASSERT_EQ(page.body["results"].size(), 10u);
  for (auto& l : page.body["results"]) seen.push_back(l["id"]);
  // Between pages: a seen lobby goes, an unseen one goes, a new one comes.
  api->call("DELETE", "/v1/lobbies/" + ids[0], json(), hosts[0].token);
  // Removing L0 shifts the rest up by one: a page cut by offset 10 would now start at L12 and lose
  // L11. Going on from the last lobby seen does not have that problem. L15 goes before its page is
  // read, so it must not appear.
  api->call("DELETE", "/v1/lobbies/" + ids[15], json(), hosts[15].token);
  Player late = signIn();
  std::string newest = createLobby(late, "Late", 2);
  // Runs until the answer has no token text. 14 lobbies are left (L11 to L14, L16 to L24 and
  // Late), so two more pages are due, of 10 and 4; the guard stops a token chain that never ends.
  for (int guard = 0; guard < 5 && page.body["continuationToken"].is_string(); ++guard) {
    json next = q;
    next["continuationToken"] = page.body["continuationToken"];
    page = api->call("POST", "/v1/lobbies/query", next, viewer.token);
    ASSERT_EQ(page.status, 200) << page.body.dump();
    for (auto& l : page.body["results"]) seen.push_back(l["id"]);
  }
  // L0 stays in the list, as it was read before it was deleted. 25 less L3 and L15, plus Late,
  // makes 24, each exactly once and in order.
  std::vector<std::string> expected;
  for (int i = 0; i < 25; ++i)
    if (i != 3 && (i != 15)) expected.push_back(ids[i]);
  expected.push_back(newest);
  EXPECT_EQ(seen, expected);

  // Tokens cannot be forged, nor carried over to another query.
  std::string token = api->call("POST", "/v1/lobbies/query", q, viewer.token).body["continuationToken"];
  json forged = q;
  forged["continuationToken"] = "x" + token.substr(1);
  EXPECT_EQ(errorCode(api->call("POST", "/v1/lobbies/query", forged, viewer.token)), "invalid_continuation_token");
  // A genuine token, but the order is turned round and the filter dropped. A position in one
  // ordering means nothing in another, so the token is tied to the query it was made for.
  json other = {{"continuationToken", token}, {"order", {{{"field", "Created"}, {"asc", false}}}}};
  EXPECT_EQ(errorCode(api->call("POST", "/v1/lobbies/query", other, viewer.token)), "invalid_continuation_token");
}

TEST_P(Services, ALobbyWithoutHeartbeatsIsHiddenAfter30SecondsAndDeletedLater) {
  Player host = signIn(), other = signIn();
  std::string kept = createLobby(host, "Kept"), dropped = createLobby(host, "Dropped");
  auto listed = [&] {
    std::set<std::string> out;
    Reply r = api->call("POST", "/v1/lobbies/query", json::object(), other.token);
    for (auto& l : r.body["results"])
      out.insert(l["id"].get<std::string>());
    return out;
  };
  // Kept gets its heartbeat at 29 s. At 31 s Dropped has been silent for 31 s and Kept for 2 s, so
  // one is past the 30-second limit and the other is not.
  advance(29'000);
  EXPECT_EQ(api->call("POST", "/v1/lobbies/" + kept + "/heartbeat", json::object(), host.token).status, 204);
  advance(2'000);
  EXPECT_EQ(listed(), std::set<std::string>{kept});
  // Hidden means gone for joiners too, though the row has not been reaped yet.
  EXPECT_EQ(errorCode(api->call("POST", "/v1/lobbies/" + dropped + "/join", json::object(), other.token)),
            "lobby_not_found");
  advance(300'000);
  server->reapNow();
  // Reads the store directly, because the API would answer "not found" for a lobby that is hidden
  // but not yet deleted.
  EXPECT_FALSE(server->store().lobby(dropped));
  EXPECT_FALSE(server->store().lobby(kept));  // kept only as long as heartbeats come
}

TEST_P(Services, RefusalsSayWhy) {
  Player host = signIn(), a = signIn(), b = signIn();
  std::string id = createLobby(host, "Duo", 2);
  // The rows are one story on the same lobby and must stay in this order. With 2 places, a's join
  // fills it, so b is refused; a leaves, which makes room for b; the host then removes b, updates
  // and deletes. An empty code stands for success.
  struct Case {
    std::string what, method, path;
    std::string token;
    int status;
    std::string code;
  } cases[] = {
      {"join, not signed in", "POST", "/v1/lobbies/" + id + "/join", "", 401, "not_signed_in"},
      {"join, unknown", "POST", "/v1/lobbies/00ff/join", a.token, 404, "lobby_not_found"},
      {"join", "POST", "/v1/lobbies/" + id + "/join", a.token, 200, ""},
      {"join, full", "POST", "/v1/lobbies/" + id + "/join", b.token, 409, "lobby_full"},
      {"heartbeat, not host", "POST", "/v1/lobbies/" + id + "/heartbeat", a.token, 403, "forbidden"},
      {"delete, not host", "DELETE", "/v1/lobbies/" + id, a.token, 403, "forbidden"},
      {"update, not host", "PATCH", "/v1/lobbies/" + id, a.token, 403, "forbidden"},
      {"remove other, not host", "DELETE", "/v1/lobbies/" + id + "/players/" + host.id, b.token, 403, "forbidden"},
      {"remove self", "DELETE", "/v1/lobbies/" + id + "/players/" + a.id, a.token, 204, ""},
      {"remove self again", "DELETE", "/v1/lobbies/" + id + "/players/" + a.id, a.token, 404, "player_not_found"},
      {"join again", "POST", "/v1/lobbies/" + id + "/join", b.token, 200, ""},
      {"host removes a player", "DELETE", "/v1/lobbies/" + id + "/players/" + b.id, host.token, 204, ""},
      {"host updates", "PATCH", "/v1/lobbies/" + id, host.token, 200, ""},
      {"host deletes", "DELETE", "/v1/lobbies/" + id, host.token, 204, ""},
      {"gone", "GET", "/v1/lobbies/" + id, host.token, 404, "lobby_not_found"},
  };
  for (auto& c : cases) {
    // The PATCH body is valid for the non-host as well, so the 403 is about who asks, not what is
    // sent.
    json body = c.method == "PATCH" ? json{{"name", "Trio"}, {"maxPlayers", 3}} : json::object();
    Reply r = api->call(c.method, c.path, body, c.token);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body.dump();
    EXPECT_EQ(errorCode(r), c.code) << c.what;
  }
  // The host leaving ends the room.
  std::string room = createLobby(host, "Room");
  ASSERT_EQ(api->call("POST", "/v1/lobbies/" + room + "/join", json::object(), a.token).status, 200);
  EXPECT_EQ(api->call("DELETE", "/v1/lobbies/" + room + "/players/" + host.id, json(), host.token).status, 204);
  // The joined player gets 404 as well: the lobby is deleted, not handed to the member who
  // remains.
  EXPECT_EQ(api->call("GET", "/v1/lobbies/" + room, json(), a.token).status, 404);
}

TEST_P(Services, NamesDataAndBodiesAreCheckedOnTheServer) {
  Player p = signIn();
  // Starts from a valid body and applies one change, so a refusal can be put down to that change
  // alone.
  auto with = [&](const std::function<void(json&)>& change) {
    json b = lobbyBody("Sala");
    change(b);
    return api->call("POST", "/v1/lobbies", b, p.token);
  };
  // This replaces the body's data rather than adding to it, so the lobby has exactly 17 entries.
  json manyEntries = json::object();
  for (int i = 0; i < 17; ++i) manyEntries["K" + std::to_string(i)] = {{"value", "v"}};
  // Several names here are not empty yet show nothing: spaces, a zero-width space, a byte-order
  // mark. They must be refused like the empty name, or a lobby would be listed without a visible
  // title. The "bad UTF-8" row changes nothing, as its body is made in the loop.
  struct Case {
    std::string what;
    std::function<void(json&)> change;
    std::string code;
  } cases[] = {
      {"empty name", [](json& b) { b["name"] = ""; }, "bad_name"},
      {"33 characters", [](json& b) { b["name"] = std::string(33, 'a'); }, "bad_name"},
      {"bad UTF-8", [](json&) {}, "bad_json"},
      {"control character", [](json& b) { b["name"] = "a\tb"; }, "bad_name"},
      {"only U+202E", [](json& b) { b["name"] = "\u202E"; }, "bad_name"},
      {"only a zero-width space", [](json& b) { b["name"] = "\u200B"; }, "bad_name"},
      {"a single space", [](json& b) { b["name"] = " "; }, "bad_name"},
      {"blanks and a byte-order mark", [](json& b) { b["name"] = " \u3000\uFEFF\u2060 "; }, "bad_name"},
      {"a direction override", [](json& b) { b["name"] = "Sala\u202Egnp.exe"; }, "bad_name"},
      {"name not a text", [](json& b) { b["name"] = 7; }, "bad_request"},
      {"0 players", [](json& b) { b["maxPlayers"] = 0; }, "bad_max_players"},
      {"101 players", [](json& b) { b["maxPlayers"] = 101; }, "bad_max_players"},
      {"17 entries", [&](json& b) { b["data"] = manyEntries; }, "bad_data"},
      {"bad visibility", [](json& b) { b["data"]["VERSION"]["visibility"] = "everyone"; }, "bad_data"},
      {"bad key", [](json& b) { b["data"]["a b"] = {{"value", "v"}}; }, "bad_data"},
      {"long value", [](json& b) { b["data"]["VERSION"]["value"] = std::string(513, 'v'); }, "bad_data"},
  };
  for (auto& c : cases) {
    Reply r;
    // C3 opens a two-byte character, but "(" cannot be its second byte. The parser refuses the
    // whole body, hence "bad_json" and not "bad_name".
    if (c.what == "bad UTF-8") {
      // nlohmann refuses to write bad UTF-8, so this body is written by hand.
      r = api->raw("POST", "/v1/lobbies", "{\"name\":\"\xC3(\",\"maxPlayers\":5}",
                   {{"Authorization", "Bearer " + p.token}});
    } else {
      r = with(c.change);
    }
    EXPECT_EQ(r.status, 400) << c.what;
    EXPECT_EQ(errorCode(r), c.code) << c.what << ": " << r.body.dump();
  }
  // Accented letters, an inner space and an emoji are fine: the name rules are not an ASCII-only
  // filter.
  EXPECT_EQ(with([](json& b) { b["name"] = "Çalışkan 🏍"; }).status, 201);

  Reply malformed = api->raw("POST", "/v1/lobbies", "{\"name\":", {{"Authorization", "Bearer " + p.token}});
  EXPECT_EQ(malformed.status, 400);
  EXPECT_EQ(errorCode(malformed), "bad_json");
  // These blanks are no valid JSON either, so 413 instead of 400 shows that the size is judged
  // before the body is parsed.
  Reply huge = api->raw("POST", "/v1/lobbies", std::string(20000, ' '), {{"Authorization", "Bearer " + p.token}});
  EXPECT_EQ(huge.status, 413);
  EXPECT_EQ(errorCode(huge), "body_too_large");
  // An error says what and why, nothing more.
  EXPECT_EQ(malformed.body["error"].size(), 2u);
}

TEST_P(Services, AbuseLimits) {
  auto c = config();
  c.playerRequestsPerSecond = 1;
  c.playerBurst = 5;
  c.signInBurst = 3;
  c.signInsPerSecond = 1;
  c.maxLobbiesPerPlayer = 2;
  start(c);
  Player p = signIn();
  signIn();
  signIn();
  // Three sign-ins have used up the burst of 3, and the clock has not been advanced since, so the
  // fourth is refused.
  EXPECT_EQ(errorCode(api->call("POST", "/v1/auth/anonymous", json::object())), "rate_limited");
  createLobby(p, "A");
  createLobby(p, "B");
  // The third lobby must fall to the limit of 2 lobbies (409) and not to the rate limit (429). It
  // does, as it is this player's third request out of a burst of 5.
  Reply third = api->call("POST", "/v1/lobbies", lobbyBody("C"), p.token);
  EXPECT_EQ(third.status, 409);
  EXPECT_EQ(errorCode(third), "lobby_limit");
  int limited = 0;
  // Each 429 adds 1. About two requests are left in the burst, so some of these five must be
  // refused; the test asks for at least one rather than an exact count.
  for (int i = 0; i < 5; ++i) limited += api->call("GET", "/v1/players/me/lobbies", json(), p.token).status == 429;
  EXPECT_GT(limited, 0);
  advance(10'000);  // the bucket fills again
  // 10 seconds at 1 request per second would give 10, more than enough to refill a burst of 5.
  EXPECT_EQ(api->call("GET", "/v1/players/me/lobbies", json(), p.token).status, 200);
}

TEST_P(Services, RelayAllocationsGiveJoinCodesAndCoturnCredentials) {
  Player host = signIn(), joiner = signIn();
  Reply a = api->call("POST", "/v1/allocations", {{"maxConnections", 5}}, host.token);
  ASSERT_EQ(a.status, 201) << a.body.dump();
  std::string id = a.body["allocationId"], code = a.body["joinCode"];
  ASSERT_EQ(code.size(), 6u);
  // The alphabet lacks B and 8, O and 0, I, L and 1, S and 5, Z and 2, which are easily confused
  // when a code is read aloud or typed.
  for (char ch : code) EXPECT_NE(std::string("ACDEFGHJKMNPQRTUVWXY34679").find(ch), std::string::npos) << code;
  json cred = a.body["credentials"];
  std::string user = cred["username"];
  // The username is the expiry time, a colon and the player's id; the password is its HMAC-SHA1
  // under the shared secret, in base64. This is coturn's shared-secret scheme: the relay can work
  // out the password and see the expiry by itself, without asking the services.
  EXPECT_EQ(user, std::to_string(cred["expires"].get<int64_t>()) + ":" + host.id);
  EXPECT_EQ(cred["password"], base64Encode(hmacSha1("test-turn-secret", user)));
  EXPECT_EQ(a.body["relay"]["protocol"], "dtls");

  EXPECT_EQ(api->call("GET", "/v1/allocations/" + id + "/joincode", json(), host.token).body["joinCode"], code);
  EXPECT_EQ(errorCode(api->call("GET", "/v1/allocations/" + id + "/joincode", json(), joiner.token)), "forbidden");

  json join = {{"joinCode", code}};
  // The code admits the players of a lobby its host hosts, no one else.
  EXPECT_EQ(errorCode(api->call("POST", "/v1/allocations/join", join, joiner.token)), "join_code_not_found");
  std::string lobby = createLobby(host, "Sala");
  ASSERT_EQ(api->call("POST", "/v1/lobbies/" + lobby + "/join", json(), joiner.token).status, 200);
  // Membership now suffices, but the host has not yet reported its relayed address, and without it
  // a joiner would have nowhere to send. The PUT below supplies it.
  EXPECT_EQ(errorCode(api->call("POST", "/v1/allocations/join", join, joiner.token)), "relay_not_ready");
  ASSERT_EQ(api->call("PUT", "/v1/allocations/" + id + "/relayed", {{"host", "127.0.0.1"}, {"port", 40001}}, host.token)
                .status,
            204);
  // Tries the code as given and with its first character in lower case: case must not matter. If
  // that character is a digit, both tries are the same.
  for (std::string c : {code, std::string(1, char(std::tolower(code[0]))) + code.substr(1)}) {
    Reply j = api->call("POST", "/v1/allocations/join", {{"joinCode", c}}, joiner.token);
    ASSERT_EQ(j.status, 200) << j.body.dump();
    EXPECT_EQ(j.body["hostRelayed"]["port"], 40001);
    EXPECT_EQ(j.body["relay"]["host"], a.body["relay"]["host"]);
    // The joiner gets credentials in its own name, not a copy of the host's.
    EXPECT_NE(j.body["credentials"]["username"].get<std::string>().find(joiner.id), std::string::npos);
  }
  EXPECT_EQ(errorCode(api->call("POST", "/v1/allocations/join", {{"joinCode", "ZZZZZ"}}, joiner.token)),
            "join_code_not_found");

  // Allocations spread over the nodes.
  std::string secondHost = api->call("POST", "/v1/allocations", {{"maxConnections", 2}}, joiner.token).body["relay"]["host"];
  // The first node already holds the host's allocation, so the next one goes to another node. This
  // needs relays with different hosts in the fixture's configuration.
  EXPECT_NE(secondHost, a.body["relay"]["host"]);

  Player outsider = signIn();
  EXPECT_EQ(errorCode(api->call("POST", "/v1/allocations/join", join, outsider.token)), "join_code_not_found");
  ASSERT_EQ(api->call("DELETE", "/v1/lobbies/" + lobby + "/players/" + joiner.id, json(), joiner.token).status, 204);
  EXPECT_EQ(errorCode(api->call("POST", "/v1/allocations/join", join, joiner.token)), "join_code_not_found")
      << "a player who left the lobby";
  // Back in the lobby, so that the last refusal of this test comes from the ended allocation and
  // not from missing membership.
  ASSERT_EQ(api->call("POST", "/v1/lobbies/" + lobby + "/join", json(), joiner.token).status, 200);

  // An allocation ends with its host's session: a fresh sign-in ends it, and
  // the earlier session's access token with it.
  Reply fresh = api->call("POST", "/v1/auth/anonymous", {{"sessionToken", host.session}});
  ASSERT_EQ(fresh.status, 200);
  EXPECT_EQ(errorCode(api->call("GET", "/v1/allocations/" + id + "/joincode", json(), host.token)), "session_ended");
  // The same player with a valid new token: the allocation itself is gone, not just the right to
  // read it.
  EXPECT_EQ(errorCode(api->call("GET", "/v1/allocations/" + id + "/joincode", json(), fresh.body["accessToken"])),
            "allocation_not_found");
  EXPECT_EQ(errorCode(api->call("POST", "/v1/allocations/join", join, joiner.token)), "join_code_not_found");
}

TEST_P(Services, AnAllocationWhoseHostStopsCheckingEnds) {
  Player host = signIn();
  Reply a = api->call("POST", "/v1/allocations", {{"maxConnections", 3}}, host.token);
  std::string id = a.body["allocationId"];
  advance(50'000);
  // Asking for the join code counts as the host's sign of life. The second call comes at 100 s,
  // when the allocation is older than a minute but was seen 50 s ago; the last comes 61 s after
  // that and finds it ended.
  ASSERT_EQ(api->call("GET", "/v1/allocations/" + id + "/joincode", json(), host.token).status, 200);
  advance(50'000);  // seen 50 s ago: still live
  ASSERT_EQ(api->call("GET", "/v1/allocations/" + id + "/joincode", json(), host.token).status, 200);
  advance(61'000);
  EXPECT_EQ(api->call("GET", "/v1/allocations/" + id + "/joincode", json(), host.token).status, 404);
  // The 404 came before any reaping, so expiry is judged on reading; this shows that the stored
  // row goes as well.
  server->reapNow();
  EXPECT_EQ(server->store().countAllocations(), 0);
}

TEST_P(Services, HealthAndMetrics) {
  Player p = signIn();
  createLobby(p, "M");
  httplib::Client http(server->url());
  auto health = http.Get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  auto metrics = http.Get("/metrics");
  ASSERT_TRUE(metrics);
  // The counts are exact: one sign-in and one lobby. Any further request of these kinds earlier in
  // the test would break the match.
  EXPECT_NE(metrics->body.find("moto_requests_total{route=\"lobby_create\",status=\"201\"} 1"), std::string::npos);
  EXPECT_NE(metrics->body.find("moto_lobbies 1"), std::string::npos);
  // In a Prometheus histogram the +Inf bucket holds every observation, so it equals the number of
  // sign-ins however long they took.
  EXPECT_NE(metrics->body.find("moto_request_duration_seconds_bucket{route=\"auth_anonymous\",le=\"+Inf\"} 1"),
            std::string::npos);
  // Metrics are read here without a token, so the signing secret must not turn up in them.
  EXPECT_EQ(metrics->body.find("test-signing-secret"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Stores, Services, ::testing::Values(StoreKind::Sqlite, StoreKind::Postgres), storeName);

// Two services processes on one database serve the same lobbies and allocations.
TEST(SharedPostgres, TwoInstancesServeTheSameLobbiesAndTokens) {
  auto& pg = PgCluster::shared();
  ASSERT_TRUE(pg.ok()) << pg.error();
  std::string url = pg.newDatabase();
  // Both servers get the same configuration. The shared signing secret is what lets one accept
  // tokens made by the other.
  moto::services::ServerConfig c;
  c.signingSecret = "shared-signing-secret-0123456789";
  c.turnSecret = "t";
  c.relays = {{"127.0.0.1", 3478, ""}};
  moto::services::ServicesServer one(c, moto::services::openPostgresStore(url, 2));
  moto::services::ServicesServer two(c, moto::services::openPostgresStore(url, 2));
  std::string error;
  ASSERT_TRUE(one.start(error)) << error;
  ASSERT_TRUE(two.start(error)) << error;
  Api a(one.url()), b(two.url());
  Reply p = a.call("POST", "/v1/auth/anonymous", json::object());
  std::string token = p.body["accessToken"];
  // Lobbies made through both instances, by one player each.
  for (int i = 0; i < 12; ++i) {
    // Odd numbers go through a and even ones through b, six each, so a full list proves that both
    // write to the same place.
    Api& via = i % 2 ? a : b;
    std::string host = via.call("POST", "/v1/auth/anonymous", json::object()).body["accessToken"];
    ASSERT_EQ(via.call("POST", "/v1/lobbies", {{"name", "L" + std::to_string(i)}, {"maxPlayers", 4}}, host).status, 201);
  }
  Reply first = b.call("POST", "/v1/lobbies/query", json::object(), token);  // a token made by the other instance
  ASSERT_EQ(first.status, 200);
  ASSERT_EQ(first.body["results"].size(), 10u);
  // The continuation token came from b and is used on a, so paging cannot depend on anything one
  // instance keeps in memory. 12 lobbies make pages of 10 and 2.
  Reply second = a.call("POST", "/v1/lobbies/query", {{"continuationToken", first.body["continuationToken"]}}, token);
  ASSERT_EQ(second.status, 200) << second.body.dump();
  EXPECT_EQ(second.body["results"].size(), 2u);
  Reply alloc = a.call("POST", "/v1/allocations", {{"maxConnections", 2}}, token);
  // Made through a, read through b: the allocation, its code and its host's session are all found
  // through the database.
  EXPECT_EQ(b.call("GET", "/v1/allocations/" + alloc.body["allocationId"].get<std::string>() + "/joincode", json(), token)
                .body["joinCode"],
            alloc.body["joinCode"]);
}

}  // namespace
