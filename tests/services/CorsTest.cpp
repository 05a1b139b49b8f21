// Pages of other origins: only the operator's allowed origins get answers
// they may read, preflights included, and never with credentials.
#include <httplib.h>

#include "services/server/Cors.h"
#include "tests/services/ServicesFixture.h"

using namespace moto;
using namespace moto::services;
using namespace moto::testing;

namespace {

TEST(AllowedOrigins, EntriesAndOriginsAreMatchedWhole) {
  const std::vector<std::string> allowed = {"https://play.example.com", "http://127.0.0.1:*"};
  struct Case {
    const char* origin;
    bool ok;
  } cases[] = {
      {"https://play.example.com", true},
      {"http://play.example.com", false},          // another scheme is another origin
      {"https://play.example.com:8443", false},    // and so is another port
      {"https://play.example.com.evil.net", false},
      {"http://127.0.0.1:8080", true},
      {"http://127.0.0.1:", false},
      {"http://127.0.0.1:80.evil.net", false},
      {"http://127.0.0.10:8080", false},
      {"null", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(originAllowed(allowed, c.origin), c.ok) << c.origin;

  // An empty string from originProblem means the entry can be used; otherwise it holds the
  // complaint.
  for (const char* good : {"https://play.example.com", "http://localhost:*", "http://[::1]:8080"})
    EXPECT_EQ(originProblem(good), "") << good;
  // An entry with a capital letter or a trailing slash could not equal the Origin a browser sends,
  // which has a lower-case host and no path. Ports 0 and 99999 fall outside 1 to 65535.
  for (const char* bad : {"*", "https://play.example.com/", "https://Play.example.com", "ftp://x", "http://x:0",
                          "http://x:99999", "http://x:8080/path"})
    EXPECT_NE(originProblem(bad), "") << bad;
}

// Adds nothing to the fixture; the name of its own lets the suite choose its stores at the end of
// the file.
class Cors : public ServicesFixture {};

TEST_P(Cors, AllowedPagesGetReadableAnswersOthersNone) {
  ServerConfig c = config();
  c.allowedOrigins = {"http://127.0.0.1:*"};
  start(c);
  // Made after start(c), since it needs the URL of the server running with these origins.
  httplib::Client http(server->url());
  const httplib::Headers fromPage = {{"Origin", "http://127.0.0.1:4567"}, {"Access-Control-Request-Method", "POST"},
                                     {"Access-Control-Request-Headers", "authorization, content-type"}};
  auto pre = http.Options("/v1/lobbies/query", fromPage);
  ASSERT_TRUE(pre);
  EXPECT_EQ(pre->status, 204);
  EXPECT_EQ(pre->get_header_value("Access-Control-Allow-Origin"), "http://127.0.0.1:4567");
  EXPECT_NE(pre->get_header_value("Access-Control-Allow-Headers").find("Authorization"), std::string::npos);
  EXPECT_FALSE(pre->has_header("Access-Control-Allow-Credentials"));
  // Browsers reject an answer that carries this header twice, so a second layer adding it would
  // break allowed pages.
  EXPECT_EQ(pre->get_header_value_count("Access-Control-Allow-Origin"), 1u);

  const httplib::Headers fromElsewhere = {{"Origin", "https://evil.example"}, {"Access-Control-Request-Method", "POST"}};
  auto refused = http.Options("/v1/lobbies/query", fromElsewhere);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  EXPECT_FALSE(refused->has_header("Access-Control-Allow-Origin"));

  // The calls themselves, answers and refusals alike.
  auto signIn = http.Post("/v1/auth/anonymous", {{"Origin", "http://127.0.0.1:4567"}}, "{}", "application/json");
  ASSERT_TRUE(signIn);
  EXPECT_EQ(signIn->status, 200);
  EXPECT_EQ(signIn->get_header_value("Access-Control-Allow-Origin"), "http://127.0.0.1:4567");
  // Tells caches that the answer depends on Origin, so one page's copy is not served to another.
  EXPECT_EQ(signIn->get_header_value("Vary"), "Origin");
  auto unsigned_ = http.Get("/v1/players/me/lobbies", {{"Origin", "http://127.0.0.1:4567"}});
  ASSERT_TRUE(unsigned_);
  // Without the header on a 401, the page's script would see a bare network error instead of the
  // status.
  EXPECT_EQ(unsigned_->status, 401);
  EXPECT_EQ(unsigned_->get_header_value("Access-Control-Allow-Origin"), "http://127.0.0.1:4567");
  auto other = http.Post("/v1/auth/anonymous", {{"Origin", "https://evil.example"}}, "{}", "application/json");
  ASSERT_TRUE(other);
  // The call's status is left open here; it is the absent header that makes a browser withhold the
  // answer from the page.
  EXPECT_FALSE(other->has_header("Access-Control-Allow-Origin"));
}

TEST_P(Cors, NoOriginIsAllowedUnlessConfigured) {
  httplib::Client http(server->url());
  auto pre = http.Options("/v1/auth/anonymous", {{"Origin", "http://127.0.0.1:4567"}, {"Access-Control-Request-Method", "POST"}});
  ASSERT_TRUE(pre);
  EXPECT_FALSE(pre->has_header("Access-Control-Allow-Origin"));
}

INSTANTIATE_TEST_SUITE_P(Stores, Cors, ::testing::Values(StoreKind::Sqlite), storeName);

}  // namespace
