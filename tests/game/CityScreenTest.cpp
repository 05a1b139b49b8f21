// The city on screen, in a real window (Xvfb in CI, through with-display.sh):
// a street with pedestrians, the stunt park, and the city at dusk from the
// chase camera. Each test skips when no window can be opened; the shots are
// kept under the build folder (screens/) to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "engine/render/Camera.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Transform.h"
#include "engine/scene/World.h"
#include "game/world/BotHuman.h"
#include "game/world/passos.h"
#include "tests/game/WindowShot.h"

namespace moto {
namespace {

using test::Shot;

float diff(const Color& a, const Color& b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

struct CityScreen : ::testing::Test {
  std::unique_ptr<World> world;
  std::unique_ptr<Window> window;

  void SetUp() override {
    world = test::makeGameWorld();
    std::string error;
    window = test::openTestWindow(*world, 640, 360, "motogame city test", error);
    if (!window) GTEST_SKIP() << "no window here: " << error;
    ASSERT_TRUE(world->loadSceneNow("City"));
  }
  void TearDown() override {
    window.reset();
    world.reset();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      window->beginFrame();
      world->frame(1.0f / 60);
      window->endFrame();
    }
  }
  Shot shot(const std::string& name) {
    frames(1);
    return test::lastShot(*window, name);
  }
  // Our own camera in place of the chase camera.
  Camera* lookFrom(const Vector3& at, const Vector3& target) {
    if (GameObject* m = world->find("Main Camera")) m->setActive(false);
    GameObject* g = world->createObject("Test Camera");
    g->setTag("MainCamera");
    g->transform().setPosition(at);
    g->transform().lookAt(target);
    auto* c = g->addComponent<Camera>();
    c->farClipPlane = 600;
    return c;
  }
  std::string errors() const {
    std::string all;
    for (auto& e : world->log().errors()) all += e + "\n";
    return all;
  }
};

TEST_F(CityScreen, AStreetWithPedestriansWalkingOnThePavement) {
  auto* spawner = world->findObjectOfType<game::passos>();
  ASSERT_TRUE(spawner);
  frames(2);  // the walkers gather round the player's bike, there from the first frames
  for (int i = 0; i < 40 && spawner->bots < 12; ++i) spawner->SpawnOne();
  frames(60 * 3);  // they pause at their start, then walk off
  std::vector<game::BotHuman*> bots = world->findObjectsOfType<game::BotHuman>();
  ASSERT_FALSE(bots.empty());
  // One on the pavement: made on one waypoint, two walkers can stand on each
  // other for a moment.
  game::BotHuman* bot = bots.front();
  for (game::BotHuman* b : bots)
    if (b->transform().position().y < 0.3f) {
      bot = b;
      break;
    }
  // The others step aside for the picture: only this one stands in it.
  for (game::BotHuman* b : bots)
    if (b != bot) b->gameObject().setActive(false);
  const Vector3 p = bot->transform().position();
  EXPECT_NEAR(p.y, 0.12f, 0.15f) << "on the pavement";
  Camera* cam = lookFrom(p + bot->transform().forward() * 7 + Vector3{1.5f, 1.6f, 0}, p + Vector3{0, 1, 0});
  // Everyone holds still while we look.
  world->time().setTimeScale(0);
  const Shot with = shot("city-pedestrians");
  const Vector3 torso = cam->worldToScreenPoint(p + Vector3{0, 1.15f, 0});
  bot->gameObject().setActive(false);
  const Shot without = shot("city-pedestrians-hidden");
  // Drawn where it stands: the torso's pixels change when the bot is hidden.
  int changed = 0;
  for (int dy = -3; dy <= 3; ++dy)
    for (int dx = -3; dx <= 3; ++dx) {
      const int x = static_cast<int>(torso.x) + dx * 2, y = static_cast<int>(torso.y) + dy * 2;
      changed += diff(with.at(x, y), without.at(x, y)) > 0.06f ? 1 : 0;
    }
  EXPECT_GT(changed, 30) << "at " << torso.x << "," << torso.y;
  EXPECT_EQ(errors(), "");
}

TEST_F(CityScreen, TheStuntParkShowsItsRamps) {
  GameObject* ramp = world->find("CityStuntPark/Ramp0");
  ASSERT_TRUE(ramp);
  const Vector3 r = ramp->transform().position();
  lookFrom(r + Vector3{10, 7, -16}, r + Vector3{8, 0, 8});
  frames(3);
  const Shot s = shot("city-stunt-park");
  // The ramps' yellow faces fill a good part of the view.
  const int yellow = s.count([](const Color& c) { return c.r > 0.45f && c.g > 0.3f && c.b < 0.6f * c.g && c.r > c.b * 2; });
  EXPECT_GT(yellow, s.w * s.h / 50) << "ramp-coloured pixels";
  EXPECT_EQ(errors(), "");
}

TEST_F(CityScreen, TheCityAtDuskFromTheChaseCamera) {
  frames(60 * 2);  // the camera closes in behind the bike
  const Shot s = shot("city-dusk-chase");
  // Warm lit windows and lamps under an evening sky.
  const int lit = s.count([](const Color& c) { return c.r > 0.75f && c.g > 0.55f && c.b < 0.75f * c.r; });
  EXPECT_GT(lit, 40) << "lit windows";
  float r = 0, b = 0;
  for (int x = s.w / 4; x < s.w * 3 / 4; x += 4) {
    r += s.at(x, 1).r;
    b += s.at(x, 1).b;
  }
  EXPECT_GT(r, b) << "an evening sky, warm rather than blue, over the street";
  // The bike stands in the middle of the lower half: not the road's colour.
  const Color road = s.at(s.w / 8, s.h - 10);
  int bike = 0;
  for (int y = s.h / 2; y < s.h * 5 / 6; y += 4)
    for (int x = s.w * 9 / 20; x < s.w * 11 / 20; x += 4) bike += diff(s.at(x, y), road) > 0.1f ? 1 : 0;
  EXPECT_GT(bike, 10);
  EXPECT_EQ(errors(), "");
}

}  // namespace
}  // namespace moto
