// The throttle sound set: the owner's buttons decide three networked flags,
// every copy plays its four sounds from them.
#include <gtest/gtest.h>

#include "engine/audio/AudioSource.h"
#include "game/online/SireneController.h"
#include "net/NetworkObject.h"
#include "tests/engine/audio/AudioTestUtil.h"
#include "tests/game/RideFixture.h"

namespace moto {
namespace {

// Builds a bike with a network object, three buttons and a sound component wired to four looping
// sources, then checks which source plays as the button readings change. On the owner's copy a
// reading sets a flag and the flag picks the sound; once the network object belongs to another
// client, the test feeds the flags in as remote values. A change needs at least one frame before
// its sound can be checked. A separate test at the end runs a whole ride and checks the button
// that puts a fallen rider back.
struct Sounds : ::testing::Test {
  World w{ridetest::gameWorldOptions()};
  GameObject* bike = w.createObject("Bike");
  net::NetworkObject* no = bike->addComponent<net::NetworkObject>();
  game::butoesdoandroid* gas = w.createObject("Gas")->addComponent<game::butoesdoandroid>();
  game::butoesdoandroid* cut = w.createObject("Cut")->addComponent<game::butoesdoandroid>();
  game::butoesdoandroid* wheelie = w.createObject("W")->addComponent<game::butoesdoandroid>();
  game::AudioSystem* a = nullptr;
  AudioSource* src[4];
  Sounds() {
    GameObject* g = w.createObject("Sounds", bike);
    for (auto*& s : src) {
      s = w.createObject("S", g)->addComponent<AudioSource>();
      s->clip = test::sineClip(10.0);
      s->loop = true;
    }
    // Held as a finger holds them: the reading is what the test sets.
    for (auto* b : {gas, cut, wheelie}) b->stop = true;
    a = g->addComponent<game::AudioSystem>();
    a->acelerando = src[0], a->reduzindo = src[1], a->parado = src[2], a->corte = src[3];
    a->forwardBtn = gas, a->corteBtn = cut, a->wheelieBtn = wheelie;
    w.frame(1.0f / 60);
  }
  std::string playing() {
    std::string out;
    // The names follow the order in which the constructor hands src to the component; change one
    // without the other and the expectations name the wrong sound. Sounds playing together are
    // joined by a space, so expecting a single name also proves the other three silent.
    const char* names[] = {"acelerando", "reduzindo", "parado", "corte"};
    for (int i = 0; i < 4; ++i)
      if (src[i]->isPlaying()) out += std::string(out.empty() ? "" : " ") + names[i];
    return out;
  }
  void frame() { w.frame(1.0f / 60); }
};

TEST_F(Sounds, TheOwnersButtonsDriveTheSoundsOfEveryCopy) {
  EXPECT_EQ(playing(), "parado") << "idle when nothing else plays";
  wheelie->buttonPressed = 1;  // the wheelie button alone is the throttle
  frame();
  EXPECT_TRUE(a->isFPressed.value());
  frame();
  EXPECT_EQ(playing(), "acelerando");
  cut->buttonPressed = 1;
  frame();
  EXPECT_EQ(playing(), "corte") << "a cut stops the accelerating sound";
  cut->buttonPressed = 0;
  frame();
  EXPECT_EQ(playing(), "acelerando") << "releasing the cut with the throttle held starts it again at once";
  wheelie->buttonPressed = -1;  // a reading other than 0 or 1 changes nothing
  frame();
  EXPECT_TRUE(a->isFPressed.value());
  wheelie->buttonPressed = 0;
  frame();
  EXPECT_FALSE(a->isFPressed.value());
  EXPECT_EQ(playing(), "reduzindo");

  // Another peer's copy follows the flags alone, whatever this screen's buttons do.
  no->setOwnerClientId(7);
  // Held while the flag goes true and then false: "reduzindo" at the end shows that this button no
  // longer reaches the flag.
  gas->buttonPressed = 1;
  a->isFPressed.applyRemote(true);
  a->temp.applyRemote(false);
  frame();
  EXPECT_EQ(playing(), "acelerando");
  a->isFPressed.applyRemote(false);
  frame();
  EXPECT_EQ(playing(), "reduzindo");
}

}  // namespace
}  // namespace moto

#include "game/online/Respawn.h"
#include "game/rider/mlkcaido.h"

namespace moto {

TEST(RespawnButton, ShowsExactlyWhileTheRiderIsOffAndPutsHimBack) {
  ridetest::Ride r;
  auto* crash = game::fisicaandamoto::Owner(r.w())->gameObject().getComponentInChildren<game::mlkcaido>(true);
  ASSERT_TRUE(crash);
  GameObject* button = r.w().find("HUD")->transform().find("Respawn") ? &r.w().find("HUD")->transform().find("Respawn")->gameObject() : nullptr;
  ASSERT_TRUE(button);
  r.run(0.1f);
  EXPECT_FALSE(button->activeSelf());
  // Setting the flag stands in for a real crash. The button needs some frames to follow it, but
  // RespawnPlayer clears the flag at once, before another frame runs.
  crash->dislodged = true;
  r.run(0.05f);
  EXPECT_TRUE(button->activeSelf());
  button->getComponent<game::Respawn>()->RespawnPlayer();
  EXPECT_FALSE(crash->dislodged.value());
  r.run(0.05f);
  EXPECT_FALSE(button->activeSelf());
}

}  // namespace moto
