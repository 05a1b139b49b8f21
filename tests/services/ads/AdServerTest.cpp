// The ad server's rules, through its HTTP handler.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/adsdk/AdFixture.h"

namespace moto::testing {
namespace {

using nlohmann::json;

// Asks for an ad and returns the parsed reply. A refusal by the cap still comes with status 200
// and a false fill, so the status check holds for both outcomes. An empty player is left out of
// the request, not sent as an empty string.
json fill(services::AdServer& s, const std::string& unit, const std::string& format, const std::string& consent,
          const std::string& player = "") {
  json req = {{"adUnit", unit}, {"format", format}, {"consent", consent}};
  if (!player.empty()) req["player"] = player;
  auto r = s.handle("POST", "/ads/v1/fill", req.dump());
  EXPECT_EQ(r.status, 200) << r.body;
  return json::parse(r.body);
}

// One clock runs through the test: p1 sees an interstitial at 0 s, has 20 of the 30 s still to
// wait at 10 s, and sees the second one at 41 s, which uses up the cap of 2.
TEST_F(AdFixture, CapsAndIntervalsHoldForPlayersWhoAgreedAndNothingIsKeptOfThoseWhoRefused) {
  auto c = testConfig();
  c.minIntervalSeconds = 30;
  c.units[1].capPerHour = 2;  // t-inter
  startServer(c);
  auto& s = *server;
  // Reports the ad as seen. Interval and cap both go by this event and not by the fill: p1 is
  // granted three interstitial fills before the cap of 2 refuses one.
  auto shown = [&](const json& fillReply) {
    s.handle("POST", "/ads/v1/events", json{{"responseId", fillReply["responseId"]}, {"kind", "impression"}}.dump());
  };
  json first = fill(s, "t-inter", "interstitial", "personalised", "p1");
  ASSERT_TRUE(first["fill"]);
  EXPECT_EQ(first["showAfterSeconds"], 0);
  EXPECT_EQ(fill(s, "t-inter", "interstitial", "personalised", "p1")["showAfterSeconds"], 0)
      << "loading is free; the interval runs from an ad shown";
  shown(first);
  nowMs += 10'000;
  json soon = fill(s, "t-reward", "rewarded", "personalised", "p1");
  ASSERT_TRUE(soon["fill"]);
  EXPECT_DOUBLE_EQ(soon["showAfterSeconds"].get<double>(), 20) << "any full-screen ad waits out the interval";
  EXPECT_EQ(fill(s, "t-banner", "banner", "personalised", "p1").value("showAfterSeconds", 0.0), 0)
      << "banners are not full-screen ads";
  // 10 + 31 = 41 s since the first impression: past the 30 s interval, yet well inside the cap's
  // hour.
  nowMs += 31'000;
  json second = fill(s, "t-inter", "interstitial", "personalised", "p1");
  EXPECT_EQ(second["showAfterSeconds"], 0);
  shown(second);
  json capped = fill(s, "t-inter", "interstitial", "personalised", "p1");
  EXPECT_FALSE(capped["fill"]);
  EXPECT_NE(capped.value("reason", "").find("frequency cap"), std::string::npos);
  EXPECT_TRUE(fill(s, "t-inter", "interstitial", "personalised", "p2")["fill"]) << "caps are per player";
  const int64_t withPlayer = s.servesWithPlayer();
  // A refusal sends no identifier; one sent anyway is not kept, and no cap can apply.
  for (int i = 0; i < 3; ++i) {
    // Three rounds against a cap of 2, with the clock standing still: the third fill would be
    // refused if the first two impressions had been counted for p3.
    json r = fill(s, "t-inter", "interstitial", "non_personalised", "p3");
    ASSERT_TRUE(r["fill"]);
    shown(r);
  }
  EXPECT_EQ(s.servesWithPlayer(), withPlayer);
  // Written out by hand because fill() always sends a consent and expects 200.
  EXPECT_EQ(s.handle("POST", "/ads/v1/fill", R"({"adUnit":"t-inter","format":"interstitial"})").status, 400)
      << "a request without a consent choice is refused";
}

TEST_F(AdFixture, EventsCountOncePerServeAndShowInMetrics) {
  startServer(testConfig());
  auto& s = *server;
  const std::string id = fill(s, "t-inter", "interstitial", "personalised", "p1")["responseId"];
  auto event = [&](const std::string& rid, const std::string& kind) {
    return s.handle("POST", "/ads/v1/events", json{{"responseId", rid}, {"kind", kind}}.dump());
  };
  EXPECT_EQ(json::parse(event(id, "impression").body)["counted"], true);
  // The same kind for the same serve again is answered but not counted, which is why the metrics
  // below must say 1 after two impression events.
  EXPECT_EQ(json::parse(event(id, "impression").body)["counted"], false);
  EXPECT_EQ(event(id, "click").status, 200);
  EXPECT_EQ(event(id, "reward").status, 400) << "interstitials give no reward";
  EXPECT_EQ(event("nope", "click").status, 404);
  // Begins with a known kind but is not one, so the kind has to match as a whole.
  EXPECT_EQ(event(id, "impression; DROP TABLE ad_serves").status, 400);
  // Refusals have the services' form, so one client reads both.
  for (auto& [reply, code] : std::vector<std::pair<services::HttpReply, std::string>>{
           {event("nope", "click"), "response_not_found"},
           {event(id, "reward"), "not_rewarded"},
           {s.handle("POST", "/ads/v1/fill", "{"), "bad_json"},
           {s.handle("GET", "/ads/v1/nothing", ""), "not_found"}}) {
    // The code and the message sit inside an error object, the same shape that errorCode() in
    // ServicesFixture.h reads.
    json e = json::parse(reply.body)["error"];
    EXPECT_EQ(e["code"], code) << reply.body;
    EXPECT_FALSE(e.value("message", "").empty()) << reply.body;
  }
  const std::string m = s.metrics();
  EXPECT_NE(m.find("moto_ads_total{unit=\"t-inter\",kind=\"impression\"} 1"), std::string::npos) << m;
  EXPECT_NE(m.find("moto_ads_total{unit=\"t-inter\",kind=\"click\"} 1"), std::string::npos) << m;
}

TEST_F(AdFixture, ConfigurationRefusesWhatCouldHurtAPlayer) {
  struct Case {
    const char* name;
    std::function<void(services::AdServerConfig&)> change;
  } cases[] = {
      {"javascript click", [](auto& c) { c.creatives[0].clickUrl = "javascript:alert(1)"; }},
      {"file click", [](auto& c) { c.creatives[0].clickUrl = "file:///etc/passwd"; }},
      {"file outside the folder", [](auto& c) { c.creatives[0].file = "../ads.db"; }},
      {"not a picture", [this](auto& c) {
         // The temporary stream closes at the end of this statement, so the text is on disk before
         // the AdServer constructor runs. The name ends in .png, which leaves only the contents to
         // give the file away.
         std::ofstream(dir / "creatives" / "x.png") << "hello";
         c.creatives[0].file = "x.png";
       }},
      {"fill rate above 1", [](auto& c) { c.units[0].fillRate = 2; }},
  };
  for (const Case& k : cases) {
    // Each case spoils one setting of a new configuration, so a throw can be put down to that
    // setting alone.
    auto c = testConfig();
    k.change(c);
    EXPECT_THROW(services::AdServer(c, ":memory:"), std::runtime_error) << k.name;
  }
}

}  // namespace
}  // namespace moto::testing

// The house banner is written from the garage's own list: as many bikes as
// the carousel has, by name.
TEST(HouseAds, TheBikesBannerCountsAndNamesTheCarouselsBikes) {
  std::string error;
  const auto bikes = moto::adgen::bikesOfMenu(std::string(MOTOGAME_CONTENT_DIR) + "/scenes/Menu.json", error);
  // The order counts too, because the banner's line below names the bikes in the order of this
  // list.
  ASSERT_EQ(bikes, (std::vector<std::string>{"Street 600", "Trail 250", "Tourer 1200", "Patrol 900"})) << error;
  const auto ads = moto::adgen::standardHouseAds(bikes);
  auto banner = std::find_if(ads.begin(), ads.end(), [](const auto& a) { return a.id == "bikes-banner"; });
  ASSERT_NE(banner, ads.end());
  EXPECT_EQ(banner->title, "Four bikes to ride");
  EXPECT_EQ(banner->line, "Street 600, Trail 250, Tourer 1200 and Patrol 900");
  // A file that can't be read gives an empty list and a message in error, not an exception.
  EXPECT_TRUE(moto::adgen::bikesOfMenu("/nonexistent/Menu.json", error).empty());
  EXPECT_NE(error.find("can't read"), std::string::npos);
}
