// The workshop between peers: the owner's piece choices and paint reach every
// copy of the bike (a late joiner too), a bike in its workshop is hidden from
// the others, and values no owner could have sent are refused on arrival.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/ByteReader.h"
#include "engine/core/ByteWriter.h"
#include "engine/core/ColorText.h"
#include "engine/platform/Preferences.h"
#include "engine/render/Material.h"
#include "engine/render/MeshRenderer.h"
#include "game/garage/ModPiece.h"
#include "game/garage/Workshop.h"
#include "tests/integration/PeersFixture.h"

using namespace moto;
using peertest::Peers;

namespace {

game::mecanica* workshopOf(World& w, net::ClientId owner) {
  auto* b = Peers::bikeOf(w, owner);
  return b ? b->gameObject().getComponent<game::mecanica>() : nullptr;
}

game::ascategorio* category(game::mecanica& m, const std::string& name) {
  for (auto& c : m.categories)
    if (c && c->categoryName == name) return c.get();
  return nullptr;
}

bool drawn(GameObject& g) {
  for (MeshRenderer* r : g.getComponents<MeshRenderer>())
    if (!r->enabled()) return false;
  return g.activeInHierarchy();
}

// What a peer shows of one category: the piece drawn (-1 if none or several)
// and that piece's primary material colour.
struct Shown {
  int piece = -1;
  Color primary;
};
Shown shown(game::mecanica& m, const std::string& name) {
  Shown s;
  game::ascategorio* c = category(m, name);
  if (!c) return s;
  int n = 0;
  for (size_t i = 0; i < c->pieces.size(); ++i)
    if (c->pieces[i] && c->pieces[i]->gameObject().activeInHierarchy()) {
      s.piece = static_cast<int>(i), ++n;
      if (Material* mat = c->pieces[i]->PrimaryColor.mat()) s.primary = mat->color;
    }
  if (n != 1) s.piece = -1;
  return s;
}

}  // namespace

TEST(WorkshopPeers, SwapsAndPaintOfTheOwnerReachEveryPeerAndALateJoiner) {
  Peers s;
  World& host = s.host("Ana");
  World& other = s.client("Bia");
  ASSERT_TRUE(s.runUntil(5, [&] { return s.everyoneSeesBikes(2); }));
  s.run(0.5f);
  game::mecanica* own = workshopOf(host, 0);
  game::mecanica* copy = workshopOf(other, 0);
  ASSERT_TRUE(own && copy);
  ASSERT_GE(own->categories.size(), 5u);
  for (auto& c : own->categories) EXPECT_GE(c->pieces.size(), 3u) << c->categoryName;

  // The owner enters: its bike vanishes for the other rider.
  own->isOnShop = true;
  s.run(0.3f);
  EXPECT_TRUE(copy->isOnShop.value());
  GameObject* tank = copy->gameObject().transform().find("Body/Tank") ? &copy->gameObject().transform().find("Body/Tank")->gameObject() : nullptr;
  ASSERT_TRUE(tank);
  EXPECT_FALSE(tank->getComponent<MeshRenderer>()->enabled()) << "a bike in its workshop is hidden from the others";
  // ...while the rider in the workshop sees nobody else.
  game::mecanica* theirs = workshopOf(host, 1);
  ASSERT_TRUE(theirs);
  GameObject* theirTank = &theirs->gameObject().transform().find("Body/Tank")->gameObject();
  EXPECT_FALSE(drawn(*theirTank));

  // Two swaps and one paint job, committed once as the workshop moves on.
  category(*own, "EXHAUST")->active = 2;
  category(*own, "SEAT")->active = 1;
  game::ModPiece* mega = category(*own, "EXHAUST")->pieces[2].get();
  s.run(0.1f);  // the chosen piece starts
  const Color paint{0.1f, 0.8f, 0.3f, 1};
  mega->SetColorPrimary(paint);
  s.run(0.3f);
  EXPECT_NE(shown(*copy, "EXHAUST").primary, paint) << "dragging the picker stays on the owner's screen";
  mega->ColorsUpdate();
  own->isOnShop = false;
  s.run(0.5f);

  for (World* w : {&host, &other}) {
    game::mecanica* m = workshopOf(*w, 0);
    ASSERT_TRUE(m);
    EXPECT_EQ(shown(*m, "EXHAUST").piece, 2);
    EXPECT_EQ(shown(*m, "EXHAUST").primary, paint);
    EXPECT_EQ(shown(*m, "SEAT").piece, 1);
    EXPECT_EQ(shown(*m, "TANK").piece, 0);
  }
  EXPECT_TRUE(drawn(*tank)) << "shown again once it left";
  EXPECT_TRUE(drawn(*theirTank));

  World& late = s.client("Caio");
  ASSERT_TRUE(s.runUntil(5, [&] { return s.everyoneSeesBikes(3); }));
  s.run(0.5f);
  game::mecanica* lateCopy = workshopOf(late, 0);
  ASSERT_TRUE(lateCopy);
  EXPECT_EQ(shown(*lateCopy, "EXHAUST").piece, 2);
  EXPECT_EQ(shown(*lateCopy, "EXHAUST").primary, paint);
  EXPECT_EQ(shown(*lateCopy, "SEAT").piece, 1);
  EXPECT_TRUE(drawn(lateCopy->gameObject().transform().find("Body/Tank")->gameObject()));

  // Painting one bike's piece leaves the same piece of another bike alone.
  game::mecanica* bia = workshopOf(other, 1);
  ASSERT_TRUE(bia);
  EXPECT_NE(shown(*bia, "EXHAUST").primary, paint);

  // Nobody but the owner writes a choice or a colour.
  EXPECT_FALSE(category(*copy, "TANK")->active.setValue(1));
  EXPECT_FALSE(copy->isOnShop.setValue(true));
  for (auto& w : s.worlds) EXPECT_EQ(Peers::nm(*w).stats().malformed, 0u);
}

// The player's choices live in the profile: a bike spawned again, in another
// session, looks as its player left it, for the other peers too; what no
// longer fits the bike is left out.
TEST(WorkshopPeers, TheOwnersChoicesAndPaintAreKeptInTheProfileForTheNextSpawn) {
  std::vector<std::pair<std::string, std::string>> kept;
  const Color paint{0.1f, 0.8f, 0.3f, 1};
  {
    Peers s;
    World& host = s.host("Ana");
    s.run(0.2f);
    game::mecanica* own = workshopOf(host, 0);
    ASSERT_TRUE(own);
    category(*own, "EXHAUST")->active = 2;
    category(*own, "SEAT")->active = 1;
    s.run(0.1f);
    game::ModPiece* mega = category(*own, "EXHAUST")->pieces[2].get();
    mega->SetColorPrimary(paint);
    mega->SetColorSecondary({0.2f, 0.2f, 0.2f, 1});
    Preferences& prefs = host.get<Preferences>();
    EXPECT_FALSE(prefs.hasKey("workshop.Bike0.Body/ExhaustMega.Primary")) << "kept once committed, like the network";
    mega->ColorsUpdate();
    EXPECT_EQ(prefs.getInt("workshop.Bike0.EXHAUST"), 2);
    EXPECT_EQ(prefs.getInt("workshop.Bike0.SEAT"), 1);
    EXPECT_EQ(prefs.getString("workshop.Bike0.Body/ExhaustMega.Primary"), formatHexColor(paint));
    EXPECT_EQ(prefs.getString("workshop.Bike0.Body/ExhaustMega.Secondary"), "#333333ff");
    for (const std::string& k : prefs.keys())
      if (k.rfind("workshop.", 0) == 0)
        kept.emplace_back(k, prefs.kind(k) == Preferences::Kind::Int ? std::to_string(prefs.getInt(k)) : prefs.getString(k));
  }
  // What a damaged or older profile may hold: a piece past the list, text that
  // is no colour. Both are ignored.
  kept.emplace_back("workshop.Bike0.TAIL", "7");
  kept.emplace_back("workshop.Bike0.Body/Tank.Primary", "#12zz34");

  Peers s;
  World& host = s.host("Ana");
  World& client = s.client("Bia", kept);
  ASSERT_TRUE(s.runUntil(5, [&] { return s.everyoneSeesBikes(2); }));
  s.run(0.5f);
  for (World* w : {&host, &client}) {
    game::mecanica* m = workshopOf(*w, 1);
    ASSERT_TRUE(m);
    EXPECT_EQ(shown(*m, "EXHAUST").piece, 2);
    EXPECT_EQ(formatHexColor(shown(*m, "EXHAUST").primary), formatHexColor(paint));
    EXPECT_EQ(shown(*m, "SEAT").piece, 1);
    EXPECT_EQ(shown(*m, "TAIL").piece, 0);
    EXPECT_NE(formatHexColor(shown(*m, "TANK").primary), "#12zz34");
  }
  game::mecanica* hostBike = workshopOf(host, 0);
  ASSERT_TRUE(hostBike);
  EXPECT_EQ(shown(*hostBike, "EXHAUST").piece, 0) << "one player's profile is not another's";
  EXPECT_EQ(client.get<Preferences>().getInt("workshop.Bike0.TAIL"), 7) << "left as it was, not rewritten";
}

TEST(WorkshopPeers, ColoursOutsideZeroToOneNaNAndPiecesPastTheListAreRefusedOnArrival) {
  Peers s;
  World& host = s.host("Ana");
  s.run(0.2f);
  game::mecanica* own = workshopOf(host, 0);
  ASSERT_TRUE(own);
  game::ascategorio* cat = own->categories.front().get();
  game::ModPiece* piece = cat->pieces.front().get();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    Color c;
    bool ok;
  };
  for (const Case& k : {Case{{0, 0.5f, 1, 1}, true}, Case{{1.01f, 0, 0, 1}, false}, Case{{0, -0.01f, 0, 1}, false},
                        Case{{0, 0, 0, 2}, false}, Case{{nan, 0, 0, 1}, false}}) {
    ByteWriter w;
    net::netWrite(w, k.c);
    ByteReader r(w.data());
    EXPECT_EQ(piece->primary.read(r), k.ok) << k.c.r << " " << k.c.g << " " << k.c.b << " " << k.c.a;
    piece->primary.discard();
  }
  const int n = static_cast<int>(cat->pieces.size());
  for (int index : {0, n - 1, n, -1, 1000}) {
    ByteWriter w;
    net::netWrite(w, index);
    ByteReader r(w.data());
    EXPECT_EQ(cat->active.read(r), index >= 0 && index < n) << index;
    cat->active.discard();
  }
}

TEST(WorkshopPeers, AColorIndexIsTwelveBytesOfColourAndComparesByIndex) {
  game::ColorIndex a(0.1f, 0.2f, 0.3f, 4), b(0.9f, 0.9f, 0.9f, 4), c(0.1f, 0.2f, 0.3f, 5);
  EXPECT_EQ(a, b);
  EXPECT_FALSE(a == c);
  ByteWriter w;
  game::netWrite(w, a);
  ASSERT_EQ(w.data().size(), 12u);
  game::ColorIndex back;
  ByteReader r(w.data());
  game::netRead(r, back);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(back.r, 0.1f);
  EXPECT_EQ(back.b, 0.3f);
  EXPECT_EQ(back.index, 0) << "the index does not travel";
}
