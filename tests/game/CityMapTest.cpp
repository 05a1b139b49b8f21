// The city as a rider meets it: spawn points on open road facing along their
// streets, ground under every street, a closed edge, the workshop spot, and a
// ride down the boulevard that stays on the road.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "apps/citygen/CityLayout.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshRenderer.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Transform.h"
#include "tests/game/RideFixture.h"
#include "net/NetworkObject.h"
#include "game/world/BotHuman.h"
#include "game/world/passos.h"

namespace moto {
namespace {

citygen::Layout cityLayout() {
  std::ifstream in(std::string(MOTOGAME_CONTENT_DIR) + "/city/layout.json");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return citygen::Layout::parse(text);
}

// What is straight below a point, as a tag ("" for nothing within 5 m).
std::string groundTagBelow(World& w, const Vector3& p) {
  RaycastHit hit;
  if (!w.get<PhysicsWorld>().raycast(p, Vector3::down(), hit, 5)) return "";
  return hit.collider->gameObject().tag();
}

class CityMap : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ride_ = new ridetest::Ride("City"); }
  static void TearDownTestSuite() {
    delete ride_;
    ride_ = nullptr;
  }
  World& w() { return ride_->w(); }
  static ridetest::Ride* ride_;
};
ridetest::Ride* CityMap::ride_ = nullptr;

TEST_F(CityMap, LoadsCleanly) { EXPECT_TRUE(w().log().errors().empty()) << w().log().errors().front(); }

TEST_F(CityMap, SpawnPointsStandOnOpenRoadFacingAlongTheirStreet) {
  std::vector<GameObject*> spawns = w().findAllWithTag("Spawner");
  ASSERT_GE(spawns.size(), 8u);
  PhysicsWorld& physics = w().get<PhysicsWorld>();
  for (GameObject* s : spawns) {
    const Vector3 p = s->transform().position(), f = s->transform().forward();
    SCOPED_TRACE(s->name());
    RaycastHit hit;
    ASSERT_TRUE(physics.raycast(p + Vector3{0, 1, 0}, Vector3::down(), hit, 3));
    EXPECT_EQ(hit.collider->gameObject().tag(), "Ground");
    EXPECT_NEAR(hit.point.y, 0, 0.05f) << "on the street itself, not a pavement";
    EXPECT_LT(p.y - hit.point.y, 0.6f);
    // Along one of the street axes, and 30 m of clear road ahead and behind at
    // wheel and head height.
    EXPECT_GT(std::max(std::abs(f.x), std::abs(f.z)), 0.999f);
    for (float h : {0.3f, 1.2f})
      for (float dir : {1.0f, -1.0f})
        EXPECT_FALSE(physics.raycast(Vector3{p.x, h, p.z}, f * dir, 30)) << "blocked at height " << h << " dir " << dir;
  }
}

TEST_F(CityMap, EveryStreetHasGroundUnderIt) {
  const citygen::Layout L = cityLayout();
  int rays = 0;
  for (const citygen::Segment& s : L.segments())
    for (float a = s.from; a <= s.to; a += 4)
      for (float b = -s.halfWidth + 0.5f; b <= s.halfWidth - 0.5f; b += 2.5f) {
        const Vector3 p = s.alongZ ? Vector3{s.centre + b, 20, a} : Vector3{a, 20, s.centre + b};
        // Parked cars and props may stand on it; the road must be under them.
        bool ground = false;
        for (const RaycastHit& hit : w().get<PhysicsWorld>().raycastAll(p, Vector3::down(), 30))
          ground = ground || hit.collider->gameObject().compareTag("Ground");
        ASSERT_TRUE(ground) << "no ground under " << p.x << "," << p.z;
        ++rays;
      }
  EXPECT_GT(rays, 5000);
}

TEST_F(CityMap, TheEdgeIsClosed) {
  const citygen::Rect r = cityLayout().wallInner();
  PhysicsWorld& physics = w().get<PhysicsWorld>();
  // From inside, straight out at riding height, along each side.
  for (float t : {0.1f, 0.5f, 0.9f}) {
    const float x = r.x0 + r.width() * t, z = r.z0 + r.depth() * t;
    EXPECT_TRUE(physics.raycast({x, 0.8f, r.z0 + 1}, Vector3::back(), 5)) << "south at x " << x;
    EXPECT_TRUE(physics.raycast({x, 0.8f, r.z1 - 1}, Vector3::forward(), 5)) << "north at x " << x;
    EXPECT_TRUE(physics.raycast({r.x0 + 1, 0.8f, z}, Vector3::left(), 5)) << "west at z " << z;
    EXPECT_TRUE(physics.raycast({r.x1 - 1, 0.8f, z}, Vector3::right(), 5)) << "east at z " << z;
  }
  // And nothing falls off: there is ground right up to the wall.
  EXPECT_EQ(groundTagBelow(w(), {r.x0 + 0.3f, 2, r.cz()}), "Ground");
  EXPECT_EQ(groundTagBelow(w(), {r.cx(), 2, r.z1 - 0.3f}), "Ground");
}

TEST_F(CityMap, WorkshopSpotIsMarkedOnGroundInsideItsGarage) {
  GameObject* place = w().find("Oficina/OficinaPlace");
  ASSERT_TRUE(place);
  const Vector3 p = place->transform().position();
  EXPECT_EQ(groundTagBelow(w(), p + Vector3{0, 0.5f, 0}), "Ground");
  // A roof over it and a clear way out of the door (behind the bike).
  EXPECT_TRUE(w().get<PhysicsWorld>().raycast(p + Vector3{0, 1, 0}, Vector3::up(), 10));
  EXPECT_FALSE(w().get<PhysicsWorld>().raycast(p + Vector3{0, 0.6f, 0}, Vector3::back(), 20));
}

// Inside, the garage is a workshop rather than a bare box: furniture along its
// walls (many drawn triangles between them), lamps hanging under the roof, and
// a bench and a tool chest a bike runs into at the back; the spot keeps room
// on both sides.
TEST_F(CityMap, TheWorkshopGarageIsFurnishedAlongItsWalls) {
  GameObject* place = w().find("Oficina/OficinaPlace");
  GameObject* door = w().find("Oficina");
  ASSERT_TRUE(place && door);
  const Vector3 p = place->transform().position();
  PhysicsWorld& physics = w().get<PhysicsWorld>();
  // The walls and the roof, seen over the furniture.
  auto reach = [&](const Vector3& from, const Vector3& dir) {
    RaycastHit hit;
    return physics.raycast(from, dir, hit, 20) ? hit.distance : -1.0f;
  };
  const Vector3 high{p.x, p.y + 2.9f, p.z};
  const float toLeft = reach(high, Vector3::left()), toRight = reach(high, Vector3::right());
  const float toBack = reach(high, Vector3::forward()), toRoof = reach(p, Vector3::up());
  ASSERT_GT(toLeft, 3);
  ASSERT_GT(toRight, 3);
  ASSERT_GT(toBack, 3);
  ASSERT_GT(toRoof, 3);
  const float floorY = door->transform().position().y;
  const Bounds inside = Bounds::fromMinMax({p.x - toLeft + 0.03f, floorY + 0.05f, door->transform().position().z + 0.5f},
                                           {p.x + toRight - 0.03f, p.y + toRoof - 0.25f, p.z + toBack - 0.005f});
  int solid = 0, lamps = 0;
  for (MeshRenderer* r : w().find("CityMap")->getComponentsInChildren<MeshRenderer>(true)) {
    if (!r->mesh) continue;
    const bool isSolid = r->mesh->name.rfind("City/Solid_", 0) == 0, isGlow = r->mesh->name.rfind("City/Glow_", 0) == 0;
    if (!isSolid && !isGlow) continue;
    const Mesh& m = *r->mesh;
    for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
      bool in = true;
      for (size_t k = 0; k < 3; ++k) in = in && inside.contains(m.positions[m.indices[t + k]]);
      if (in) ++(isSolid ? solid : lamps);
    }
  }
  EXPECT_GT(solid, 1000) << "furniture drawn inside the garage";
  EXPECT_GE(lamps, 24) << "lamps hanging under the roof";
  // At the back, at bench height: the bench on the left, the tool chest on the right, before the walls.
  const Vector3 atBack{p.x, p.y + 0.5f, p.z + toBack - 0.6f};
  const float benchSide = reach(atBack, Vector3::left()), chestSide = reach(atBack, Vector3::right());
  EXPECT_GT(benchSide, 0);
  EXPECT_LT(benchSide, toLeft - 1) << "the bench stands before the left wall";
  EXPECT_GT(chestSide, 0);
  EXPECT_LT(chestSide, toRight - 1) << "the tool chest stands before the right wall";
  // Room round the bike on the spot.
  for (const Vector3& dir : {Vector3::left(), Vector3::right()})
    EXPECT_FALSE(physics.raycast(p + Vector3{0, 0.3f, 0}, dir, 3)) << "3 m clear beside the spot";
}

TEST_F(CityMap, KerbsAreLowEnoughToRideUp) {
  const citygen::Layout L = cityLayout();
  EXPECT_LE(L.kerb, 0.15f);
  for (const citygen::Block& b : L.allBlocks()) {
    const Vector3 p{b.rect.x0 + 1, 2, b.rect.cz()};
    RaycastHit hit;
    ASSERT_TRUE(w().get<PhysicsWorld>().raycast(p, Vector3::down(), hit, 5));
    EXPECT_NEAR(hit.point.y, L.kerb, 0.01f) << "pavement of block " << b.row << "," << b.col;
  }
}

TEST(CityRide, DownTheBoulevardStaysOnTheRoad) {
  // The scene's bike starts on the boulevard heading east: 700 m at a good
  // speed, in its carriageway between the median and the kerb, upright.
  ridetest::Ride ride("City");
  const citygen::Layout L = cityLayout();
  const float centre = L.rows[static_cast<size_t>(L.boulevardRow)];
  const float inner = centre - L.boulevardMedian * 0.5f, outer = centre - L.boulevardWidth * 0.5f;
  const Vector3 start = ride.bike()->transform().position();
  float lowestZ = start.z, highestZ = start.z;
  // A rider holding the lane: steers against the drift from the lane's centre
  // and against the sideways speed.
  const float lane = start.z;
  int frame = 0;
  ride.runWhile(60, [&] {
    if (frame++ % 3 == 0) {
      const Vector3 p = ride.bike()->transform().position();
      const float vz = ride.bike()->rb->velocity().z;
      const float steer = std::clamp((p.z - lane) * 0.06f + vz * 0.12f, -0.35f, 0.35f);
      ride.script("0 stick " + std::to_string(steer) + " 0\n");
    }
    ride.cruiseFrame(80);
    const Vector3 p = ride.bike()->transform().position();
    lowestZ = std::min(lowestZ, p.z);
    highestZ = std::max(highestZ, p.z);
    return p.x < start.x + 700;
  });
  const Vector3 end = ride.bike()->transform().position();
  EXPECT_GT(end.x, start.x + 700) << "rode " << end.x - start.x << " m";
  EXPECT_GT(lowestZ, outer + 0.5f);
  EXPECT_LT(highestZ, inner - 0.5f);
  EXPECT_GT(ride.bike()->transform().up().y, 0.9f) << "still upright";
  EXPECT_EQ(groundTagBelow(ride.w(), end + Vector3{0, 1, 0}), "Ground");
}


// Riding the boulevard, a player meets walkers all the way: at least eight
// within 100 m of the bike on every frame once it has ridden two seconds,
// whatever the World draws (23 once passed the first walkers all at once and
// saw six for a moment). They are this peer's own: none of them is networked.
// No two start on one spot.
TEST(CityRide, DownTheBoulevardThereAreAlwaysWalkersNearTheBike) {
  for (uint64_t seed : {1, 5, 13, 17, 23}) {
    SCOPED_TRACE(seed);
    ridetest::Ride ride("City");
    ride.w().random().seed(seed);  // the walkers' draws (they start a second in)
    const Vector3 start = ride.bike()->transform().position();
    const float lane = start.z;
    int frame = 0, fewest = 1000;
    float fewestAt = 0, closest = 1000;
    std::vector<Ref<game::BotHuman>> seen;
    ride.runWhile(60, [&] {
      if (frame++ % 3 == 0) {
        const Vector3 p = ride.bike()->transform().position();
        const float vz = ride.bike()->rb->velocity().z;
        const float steer = std::clamp((p.z - lane) * 0.06f + vz * 0.12f, -0.35f, 0.35f);
        ride.script("0 stick " + std::to_string(steer) + " 0\n");
      }
      ride.cruiseFrame(50);
      if (frame > 120) {
        const int n = game::passos::pedestriansNear(ride.w(), 100);
        if (n < fewest) fewest = n, fewestAt = ride.bike()->transform().position().x - start.x;
      }
      // Where each new walker appears, against every other walker then.
      const std::vector<game::BotHuman*> bots = ride.w().findObjectsOfType<game::BotHuman>();
      for (game::BotHuman* b : bots) {
        if (b->ended() || std::any_of(seen.begin(), seen.end(), [&](const Ref<game::BotHuman>& r) { return r.get() == b; }))
          continue;
        seen.push_back(b);
        for (const game::BotHuman* o : bots)
          if (o != b && !o->ended())
            closest = std::min(closest, (o->transform().position() - b->transform().position()).magnitude());
      }
      return ride.bike()->transform().position().x < start.x + 600;
    });
    EXPECT_GT(ride.bike()->transform().position().x, start.x + 600);
    EXPECT_GE(fewest, 8) << fewestAt << " m along";
    EXPECT_GE(closest, 1.0f) << "two walkers appeared on one spot";
    for (auto* b : ride.w().findObjectsOfType<game::BotHuman>())
      EXPECT_FALSE(b->getComponent<net::NetworkObject>()) << "a walker is this peer's own";
  }
}

TEST(CityRide, RoundABlockOnTheRightKeepsToTheStreets) {
  // From the boulevard, four right turns round the block south of it, in the
  // right-hand lanes, at town speed: the rider steers for a point 9 m ahead on
  // the way; the bike never reaches the pavements.
  ridetest::Ride ride("City");
  const citygen::Layout L = cityLayout();
  const Vector3 start = ride.bike()->transform().position();
  // The block whose north side is the boulevard, west of the start.
  citygen::Block block;
  for (const citygen::Block& b : L.allBlocks())
    if (b.row == L.boulevardRow - 1 && b.rect.x0 < start.x && b.rect.x1 > start.x) block = b;
  ASSERT_GT(block.rect.width(), 0);
  const float lane = L.laneWidth * 0.5f;
  const float east = L.columns[static_cast<size_t>(block.col) + 1] - lane, west = L.columns[static_cast<size_t>(block.col)] + lane;
  const float south = L.rows[static_cast<size_t>(block.row)] + lane;
  const std::vector<Vector3> way = {{start.x, 0, start.z}, {east, 0, start.z}, {east, 0, south}, {west, 0, south},
                                    {west, 0, start.z},     {start.x, 0, start.z}};
  size_t leg = 0;
  auto target = [&](const Vector3& at) {
    // The point 9 m on along the way from the nearest point of the current leg.
    while (leg + 2 < way.size() && Vector3::distance(at, way[leg + 1]) < 9) ++leg;
    const Vector3 a = way[leg], b = way[leg + 1];
    const float len = Vector3::distance(a, b);
    const Vector3 d = (b - a) / len;
    const float along = std::clamp(Vector3::dot(at - a, d), 0.0f, len) + 9;
    if (along <= len || leg + 2 >= way.size()) return a + d * along;
    return b + (way[leg + 2] - b).normalized() * (along - len);
  };
  int frame = 0, onPavement = 0;
  bool round = false;
  ride.runWhile(120, [&] {
    const Vector3 p = ride.bike()->transform().position();
    if (frame++ % 3 == 0) {
      const Vector3 t = target({p.x, 0, p.z});
      const Vector3 f = ride.bike()->transform().forward();
      float err = std::atan2(t.x - p.x, t.z - p.z) - std::atan2(f.x, f.z);
      while (err > kPi) err -= 2 * kPi;
      while (err < -kPi) err += 2 * kPi;
      ride.script("0 stick " + std::to_string(std::clamp(err * 1.5f, -1.0f, 1.0f)) + " 0\n");
    }
    ride.cruiseFrame(20);
    if (block.rect.inset(0.5f).contains(p.x, p.z)) ++onPavement;
    round = leg + 2 >= way.size() && p.x > start.x - 3;
    return !round;
  });
  const Vector3 end = ride.bike()->transform().position();
  EXPECT_TRUE(round) << "stopped on leg " << leg << " at " << end.x << "," << end.z;
  EXPECT_EQ(onPavement, 0);
  EXPECT_GT(ride.bike()->transform().up().y, 0.9f) << "still upright";
}
}  // namespace
}  // namespace moto

namespace moto {
namespace {

TEST(CityScenes, TheGameSceneIsTheCityWithItsOwnRideAndPanels) {
  ridetest::Ride ride("JogoCena");
  EXPECT_TRUE(ride.w().log().errors().empty()) << ride.w().log().errors().front();
  EXPECT_GE(ride.w().findAllWithTag("Spawner").size(), 8u);
  EXPECT_TRUE(ride.w().find("CityMap"));
  EXPECT_TRUE(ride.w().find("HUD/Pause")) << "the scene's own interface is kept";
  ASSERT_TRUE(ride.bike());
  ride.run(1);
  EXPECT_EQ(groundTagBelow(ride.w(), ride.bike()->transform().position() + Vector3{0, 1, 0}), "Ground");
}

}  // namespace
}  // namespace moto
