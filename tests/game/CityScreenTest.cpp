// The city on screen, in a real window (Xvfb in CI, through with-display.sh):
// a street with pedestrians, the stunt park, and the city at dusk from the
// chase camera. Each test skips when no window can be opened; the shots are
// kept under the build folder (screens/) to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/PhysicsTypes.h"
#include "engine/render/Camera.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/Renderer.h"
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

  void SetUp() override { open(640, 360); }
  void open(int w, int h) {
    window.reset();
    world = test::makeGameWorld();
    std::string error;
    window = test::openTestWindow(*world, w, h, "motogame city test", error);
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

// Three walkers, one of each look, on the pavement 14 to 26 m ahead of the
// bike, seen from the chase camera at a player's window sizes: each is drawn
// whole, head included (the old figures' heads dropped out of the picture
// beyond 19 m), and each shows its own clothes.
TEST_F(CityScreen, WalkersAheadOfTheBikeAreDrawnWholeEachInItsOwnLook) {
  for (auto [w, h] : {std::pair{1280, 720}, std::pair{2400, 1080}}) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    SCOPED_TRACE(size);
    open(w, h);
    if (!window) return;
    auto* spawner = world->findObjectOfType<game::passos>();
    ASSERT_TRUE(spawner);
    spawner->maxBots = 0;  // only ours in the street
    frames(60);            // the chase camera closes in behind the bike
    for (game::BotHuman* b : world->findObjectsOfType<game::BotHuman>()) b->End();
    Camera* cam = Camera::main(*world);
    ASSERT_TRUE(cam);
    const Vector3 eye = cam->transform().position();
    // Pavement (a kerb's height above the road) seen 13 to 27 m ahead.
    Vector3 fwd = cam->transform().forward();
    fwd.y = 0;
    fwd = fwd.normalized();
    const Vector3 right = Vector3::cross(Vector3::up(), fwd);
    std::vector<Vector3> spots;
    for (float f = 13; f <= 27; f += 0.5f)
      for (float side = -14; side <= 14; side += 0.5f) {
        RaycastHit hit;
        const Vector3 from = Vector3{eye.x, 3, eye.z} + fwd * f + right * side;
        if (!world->get<PhysicsWorld>().raycast(from, Vector3::down(), hit, 5)) continue;
        const Vector3 p = hit.point;
        const Vector3 sp = cam->worldToScreenPoint(p + Vector3{0, 1, 0});
        if (p.y < 0.06f || p.y > 0.3f || sp.z <= 0 || sp.x < w * 0.15f || sp.x > w * 0.8f) continue;
        spots.push_back(p);
      }
    std::vector<Vector3> chosen;
    for (float want : {15.0f, 20.0f, 25.0f}) {
      const Vector3* best = nullptr;
      auto off = [&](const Vector3& p) { return std::abs((p - eye).magnitude() - want); };
      for (const Vector3& p : spots) {
        bool apart = true;
        for (const Vector3& c : chosen) apart = apart && (c - p).magnitude() > 3;
        if (apart && (!best || off(p) < off(*best))) best = &p;
      }
      ASSERT_TRUE(best) << "no pavement " << want << " m ahead";
      chosen.push_back(*best);
    }
    // Each walks a short way of its own towards the camera.
    std::vector<game::BotHuman*> walkers;
    for (size_t i = 0; i < chosen.size(); ++i) {
      GameObject* route = world->createObject("Route" + std::to_string(i));
      world->createObject("WP0", route)->transform().setPosition(chosen[i]);
      world->createObject("WP1", route)->transform().setPosition(chosen[i] - fwd * 6);
      GameObject* g = world->instantiate("Pedestrian" + std::to_string(i + 1), chosen[i], Quaternion::identity());
      ASSERT_TRUE(g);
      auto* b = g->getComponent<game::BotHuman>();
      b->Quarteirao = route;
      b->currentWaypoint = 1;
      b->startAt = chosen[i];
      walkers.push_back(b);
    }
    frames(30);  // they walk
    world->time().setTimeScale(0);
    const Shot with = shot("city-walkers-" + size);
    const std::vector<MeshRenderer*> drawn = world->get<Renderer>().visibleRenderers(*cam);
    std::vector<Color> shirts;
    for (game::BotHuman* b : walkers) {
      const Vector3 p = b->transform().position();
      // Drawn whole: every part of it is in the picture (the old figures'
      // heads were left out beyond 19 m for their size), and its chest's
      // pixels change when it is hidden.
      for (MeshRenderer* r : b->gameObject().getComponentsInChildren<MeshRenderer>())
        EXPECT_NE(std::find(drawn.begin(), drawn.end(), r), drawn.end())
            << r->gameObject().name() << " of " << b->gameObject().name() << " at " << (p - eye).magnitude() << " m";
      b->gameObject().setActive(false);
      const Shot without = shot("city-walkers-hidden");
      const Vector3 s = cam->worldToScreenPoint(p + Vector3{0, 1.3f, 0});
      int changed = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          changed += diff(with.at(static_cast<int>(s.x) + dx, static_cast<int>(s.y) + dy),
                          without.at(static_cast<int>(s.x) + dx, static_cast<int>(s.y) + dy)) > 0.05f
                         ? 1
                         : 0;
      EXPECT_GE(changed, 5) << b->gameObject().name() << " at " << (p - eye).magnitude() << " m";
      shirts.push_back(with.at(static_cast<int>(s.x), static_cast<int>(s.y)));
      b->gameObject().setActive(true);
    }
    for (size_t i = 0; i < shirts.size(); ++i)
      for (size_t j = i + 1; j < shirts.size(); ++j) EXPECT_GT(diff(shirts[i], shirts[j]), 0.15f) << "looks " << i << " and " << j;
    EXPECT_EQ(errors(), "");
  }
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
