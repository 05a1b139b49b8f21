// The four bikes of the carousel: each rides as a whole bike, and each feels
// as its card in the menu says (the trail bike lifts the front first, the
// tourer is the fastest and the hardest to lift, the patrol bike leans
// deepest).
#include <gtest/gtest.h>

#include <algorithm>

#include "RideFixture.h"
#include "engine/platform/Preferences.h"
#include "engine/core/ColorText.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshRenderer.h"
#include "engine/ui/Sprite.h"
#include "game/garage/BikeShowcase.h"
#include "game/garage/ModPiece.h"
#include "game/garage/Workshop.h"

using namespace moto;
using namespace moto::game;

namespace {

const char* const kBikes[] = {"Bike0", "Bike1", "Bike2", "Bike3"};

// The stunt yard on bike `index`, as the menu would start it, moved to an
// open stretch of the yard heading +z.
struct OnBike : ridetest::Ride {
  explicit OnBike(int index) : Ride("Empty") {
    w().get<Preferences>().setInt("IdBike", index);
    w().loadSceneNow("CenaPlay");
    w().frame(dt);
    const Vector3 offset = Vector3{60, 0, -150} - bike()->rb->position() + Vector3{0, bike()->rb->position().y, 0};
    for (Rigidbody* rb : bike()->gameObject().getComponentsInChildren<Rigidbody>(true)) rb->setPosition(rb->position() + offset);
    w().frame(dt);
  }
};

struct Feel {
  float lift = -1;       // seconds from asking to the front wheel leaving the ground
  float maxPitch = 0;    // degrees nose up during the held wheelie
  float maxRoll = 0;     // degrees of lean in a full-stick turn
  float kmhAfter6 = 0;   // speed after 6 s of full throttle (before the ramp)
  bool upright = true;
};

Feel ride(int index) {
  Feel f;
  {
    OnBike r(index);
    EXPECT_EQ(r.bike()->gameObject().name(), kBikes[index]);
    r.script("0 down Forward\n");
    r.run(6);
    f.kmhAfter6 = r.speed() * 3.6f;
    const Vector3 e = r.bike()->transform().eulerAngles();
    f.upright = std::fabs(wrapAngle180(e.x)) < 20 && std::fabs(wrapAngle180(e.z)) < 20;
  }
  {
    OnBike r(index);
    r.script("0 down Forward\n");
    r.runWhile(6, [&] { return r.speed() * 3.6f < 45; });
    r.script("0 stick 0 -1\n");
    for (int i = 0; i < 150; ++i) {
      r.run(1.0f / 60);
      if (f.lift < 0 && r.bike()->isOnWheelie) f.lift = static_cast<float>(i) / 60.0f;
      f.maxPitch = std::max(f.maxPitch, -wrapAngle180(r.bike()->transform().eulerAngles().x));
    }
  }
  {
    OnBike r(index);
    r.script("0 down Forward\n");
    r.runWhile(6, [&] { return r.speed() * 3.6f < 50; });
    r.script("0 up Forward\n0 stick 1 0\n");
    for (int i = 0; i < 120; ++i) {
      r.run(1.0f / 60);
      f.maxRoll = std::max(f.maxRoll, std::fabs(wrapAngle180(r.bike()->transform().eulerAngles().z)));
    }
  }
  return f;
}

}  // namespace

TEST(Bikes, EachRidesAndFeelsAsItsCardSays) {
  Feel f[4];
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(kBikes[i]);
    f[i] = ride(i);
    std::printf("%s: %.0f km/h after 6 s, lifts in %.2f s, wheelie up to %.0f deg, leans %.0f deg\n", kBikes[i],
                f[i].kmhAfter6, f[i].lift, f[i].maxPitch, f[i].maxRoll);
    EXPECT_TRUE(f[i].upright) << "still on its wheels after a straight run";
    EXPECT_GT(f[i].kmhAfter6, 50);
    EXPECT_LT(f[i].maxPitch, 60) << "a held wheelie never loops over";
  }
  EXPECT_GE(f[1].lift, 0) << "the trail bike lifts";
  EXPECT_LT(f[1].lift, f[0].lift) << "the trail bike lifts before the street bike";
  EXPECT_TRUE(f[2].lift < 0 || f[2].lift > f[0].lift) << "the tourer lifts last, if at all";
  EXPECT_GT(f[3].maxRoll, f[0].maxRoll + 3) << "the patrol bike leans deeper than the street bike";
}

TEST(Bikes, TheirCardsRankTheTopSpeedsAndWeightsAsTheyAreMeant) {
  ridetest::Ride r("Menu");
  std::vector<BikeShowcase*> shows;
  for (int i = 0; i < 4; ++i) {
    GameObject* g = r.w().find("Showroom");
    auto* show = g->transform().find("Show" + std::to_string(i))->gameObject().getComponent<BikeShowcase>();
    if (!show->model()) {  // not shown yet: its look is made when first shown
      show->gameObject().setActive(true);
      r.run(1.0f / 60);
    }
    ASSERT_TRUE(show->figures().ok) << i;
    shows.push_back(show);
  }
  auto top = [&](int i) { return shows[static_cast<size_t>(i)]->figures().topSpeedKmh; };
  auto kg = [&](int i) { return shows[static_cast<size_t>(i)]->figures().massKg; };
  EXPECT_LT(top(1), top(0));
  EXPECT_GT(top(2), top(3));
  EXPECT_GT(top(3), top(0));
  EXPECT_LT(kg(1), kg(0)) << "the trail bike is the lightest";
  EXPECT_GT(kg(2), kg(3)) << "the tourer is the heaviest";
}

// Every carousel bike goes into the workshop: at least five categories of at
// least three pieces, each piece with a renderer, a paintable slot and its own
// icon (no two alike in a category), one piece of each shown once the bike rides.
TEST(Bikes, EachHasWorkshopCategoriesWithOnePieceOfEachShown) {
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(kBikes[i]);
    OnBike r(i);
    auto* m = r.bike()->gameObject().getComponent<mecanica>();
    ASSERT_TRUE(m);
    EXPECT_GE(m->categories.size(), 5u);
    for (auto& c : m->categories) {
      SCOPED_TRACE(c->categoryName);
      ASSERT_GE(c->pieces.size(), 3u);
      int shown = 0;
      for (auto& p : c->pieces) {
        ASSERT_TRUE(p);
        EXPECT_FALSE(p->gameObject().getComponents<MeshRenderer>().empty());
        for (MeshRenderer* mr : p->gameObject().getComponents<MeshRenderer>()) EXPECT_TRUE(mr->mesh) << p->pieceName;
        EXPECT_TRUE(p->PrimaryColor.enabled || p->SecondaryColor.enabled) << p->pieceName;
        shown += p->gameObject().activeInHierarchy() ? 1 : 0;
        ASSERT_TRUE(p->pieceImg) << p->pieceName << " has no icon";
        EXPECT_GT(p->pieceImg->width(), 0);
        for (auto& q : c->pieces) {
          if (q != p && q->pieceImg) {
            EXPECT_NE(p->pieceImg->pixels(), q->pieceImg->pixels()) << p->pieceName << " / " << q->pieceName;
          }
        }
      }
      EXPECT_EQ(shown, 1);
      EXPECT_TRUE(c->pivoPosition);
    }
    EXPECT_TRUE(r.w().log().errors().empty());
  }
}

// Every bike is modelled by apps/meshgen, the first one too: each part it draws
// (the rider, the rear spring, the smoke and the siren's flashing lamps and
// glows aside) is that bike's own model,
// none a box, and its frame, tank, seat, fork, swing arm, exhaust, wheels and
// lamp are there.
TEST(Bikes, EachIsDrawnFromItsOwnModels) {
  for (int i = 0; i < 4; ++i) {
    const std::string bike = kBikes[i];
    SCOPED_TRACE(bike);
    OnBike r(i);
    Transform& root = r.bike()->transform();
    Transform* rider = root.find("Rider");
    Transform* sirenLights = root.find("SirenLights");
    std::vector<std::string> parts;
    for (MeshRenderer* mr : r.bike()->gameObject().getComponentsInChildren<MeshRenderer>(true)) {
      if ((rider && mr->transform().isChildOf(*rider)) || mr->gameObject().name() == "RearSpring") continue;
      if (sirenLights && mr->transform().isChildOf(*sirenLights)) continue;
      ASSERT_TRUE(mr->mesh) << mr->gameObject().name();
      EXPECT_EQ(mr->mesh->name.rfind(bike, 0), 0u) << mr->gameObject().name() << " draws " << mr->mesh->name;
      EXPECT_GT(mr->mesh->triangleCount(), 0u) << mr->mesh->name;
      parts.push_back(mr->mesh->name.substr(bike.size()));
    }
    for (const char* want : {"Frame", "Tank", "Seat", "Fork", "SwingArm", "Exhaust", "Tyre", "Rim", "Headlight", "Engine"})
      EXPECT_NE(std::find(parts.begin(), parts.end(), want), parts.end()) << want;
  }
}

// The showroom shows each bike as its player left it: one piece of each
// category, the chosen one, in the colours kept in the profile.
TEST(Bikes, TheShowroomShowsTheChosenPiecesInTheirKeptColours) {
  ridetest::Ride r("Empty");
  Preferences& prefs = r.w().get<Preferences>();
  prefs.setInt("workshop.Bike1.TANK", 1);
  prefs.setString("workshop.Bike1.Body/TankBig.Primary", "#ff8000ff");
  prefs.setInt("workshop.Bike0.EXHAUST", 9);  // past the list: the stock pipe
  r.w().loadSceneNow("Menu");
  r.run(1.0f / 60);
  auto model = [&](int i) {
    auto* show = r.w().find("Showroom")->transform().find("Show" + std::to_string(i))->gameObject().getComponent<BikeShowcase>();
    if (!show->model()) {
      show->gameObject().setActive(true);
      r.run(1.0f / 60);
    }
    return show->model();
  };
  GameObject* trail = model(1);
  ASSERT_TRUE(trail);
  EXPECT_FALSE(trail->transform().find("Body/Tank"));
  EXPECT_FALSE(trail->transform().find("Body/TankSlim"));
  Transform* big = trail->transform().find("Body/TankBig");
  ASSERT_TRUE(big);
  auto renderers = big->gameObject().getComponents<MeshRenderer>();
  ASSERT_EQ(renderers.size(), 2u) << "the stripe of the second slot comes along";
  EXPECT_EQ(formatHexColor(renderers[0]->material().color), "#ff8000ff");
  EXPECT_TRUE(trail->transform().find("Body/Seat")) << "the stock seat where nothing was chosen";
  EXPECT_FALSE(trail->transform().find("Body/SeatRacing"));
  GameObject* street = model(0);
  ASSERT_TRUE(street);
  EXPECT_TRUE(street->transform().find("Body/Exhaust"));
  EXPECT_FALSE(street->transform().find("Body/ExhaustMega"));
}
