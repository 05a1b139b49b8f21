// Pedestrians and the sounds of things: the spawner's limit, bots walking
// their blocks, pausing, looping, ending and getting unstuck; contact and rest
// sounds starting and stopping; the fog that hides the far clip.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/anim/Animator.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/CharacterController.h"
#include "engine/physics/Rigidbody.h"
#include "engine/platform/Preferences.h"
#include "engine/render/Camera.h"
#include "engine/render/Mesh.h"
#include "engine/render/ParticleSystem.h"
#include "engine/render/SkinnedMeshRenderer.h"
#include "engine/render/RenderSettings.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Transform.h"
#include "game/world/BotHuman.h"
#include "game/world/FarClipFog.h"
#include "game/world/colisaosom.h"
#include "game/world/objsoms.h"
#include "game/world/passos.h"
#include "tests/game/RideFixture.h"

namespace moto {
namespace {

using game::BotHuman;
using game::passos;

// Steps a game World in fixed frames and checks what the pedestrians, the contact and rest sounds
// and the far-clip fog have done by then. A Town owns one World and can lay out blocks of
// waypoints, set up a spawner or place a bot by hand; run() then carries game time forward. Tests
// that repeat over bot, looks or fog cases build a new Town for each, so no count or setting leaks
// from one into the next. The spawner and its bots share one count, s->bots, which has to follow
// every arrival and every end.
struct Town {
  World w{ridetest::gameWorldOptions()};
  // Sixty frames make one game second; the loops that count 60 * n frames rely on this value.
  float dt = 1.0f / 60;

  // A block with waypoints at these points, in order.
  GameObject* block(const std::vector<Vector3>& points) {
    GameObject* b = w.createObject("Block");
    for (size_t i = 0; i < points.size(); ++i) {
      // Each waypoint is a child of the block, made in walking order, so the child index is the
      // waypoint's number: child(1) is the second point.
      GameObject* p = w.createObject("WP" + std::to_string(i), b);
      p->transform().setPosition(points[i]);
    }
    return b;
  }
  // `every` is the wait in whole seconds before each spawn. An empty `blocks` gives a spawner with
  // nowhere to put a bot.
  passos* spawner(std::vector<GameObject*> blocks, int maxBots, int every = 3) {
    auto* s = w.createObject("Pedestres")->addComponent<passos>();
    for (GameObject* b : blocks) s->Quarteirao.push_back(b);
    s->prefabBotHuman = {{"Pedestrian1"}, {"Pedestrian2"}, {"Pedestrian3"}};
    s->maxBots = maxBots;
    s->tempoParaSpawn = every;
    return s;
  }
  // A bot placed by hand on a block (what the spawner's bots are, less the count).
  BotHuman* bot(GameObject* block, bool looping = false, const std::string& look = "Pedestrian1") {
    // The bot's link to a spawner stays unset here, so its end changes no spawner's count.
    GameObject* g = w.instantiate(look);
    auto* b = g->getComponent<BotHuman>();
    b->Quarteirao = block;
    b->looping = looping;
    return b;
  }
  void run(float seconds) {
    // Adding 0.5 rounds to the nearest frame. 0.1 s over 1/60 can come out just below 6, and the
    // cast alone would cut that to 5 frames; with the half it is 6.
    for (int i = 0, n = static_cast<int>(seconds / dt + 0.5f); i < n; ++i) w.frame(dt);
  }
  size_t bots() { return w.findObjectsOfType<BotHuman>().size(); }
};

TEST(Pedestrians, TheSpawnerKeepsToItsLimitAndAZeroLimitMakesNone) {
  for (int limit : {0, 2}) {
    SCOPED_TRACE(limit);
    Town t;
    GameObject* b = t.block({{0, 0, 0}, {40, 0, 0}, {40, 0, 40}});
    passos* s = t.spawner({b}, limit, 1);
    // With one second between spawns, half a second is too early for the first bot, whatever the
    // limit.
    t.run(0.5f);
    EXPECT_EQ(t.bots(), 0u) << "the first one waits its seconds";
    // Eight more seconds leave time for about eight spawns, so only the limit can hold the count
    // at 2, or at 0.
    t.run(8);
    EXPECT_EQ(t.bots(), static_cast<size_t>(limit));
    EXPECT_EQ(s->bots, limit);
    for (BotHuman* bot : t.w.findObjectsOfType<BotHuman>()) {
      EXPECT_EQ(bot->passos.get(), s);
      EXPECT_EQ(bot->waypoints.size(), 3u);
    }
  }
}

TEST(Pedestrians, ABotPausesAtEachWaypointWalksToTheNextAndEndsAfterTheLast) {
  Town t;
  GameObject* b = t.block({{0, 0, 0}, {6, 0, 0}, {6, 0, 6}});
  // Limit 1 and interval 1: the first bot comes at about 1 s, and a second can come only once the
  // first has been counted off.
  passos* s = t.spawner({b}, 1, 1);
  t.run(1.1f);
  ASSERT_EQ(t.bots(), 1u);
  BotHuman* bot = t.w.findObjectOfType<BotHuman>();
  // The Ref can still be asked after the object is gone. The raw `bot` pointer can't, so it isn't
  // used after the long run below.
  Ref<GameObject> first = &bot->gameObject();
  auto* walk = bot->gameObject().getComponent<Animator>();
  // About 0.6 s into the bot's life: still within its first pause. Two seconds later it has left
  // waypoint 0 and is on its way to 1.
  t.run(0.5f);
  EXPECT_TRUE(bot->stopwalk) << "a new bot first pauses where it appears";
  EXPECT_FALSE(walk->getBool("walk"));
  EXPECT_LT(bot->transform().position().magnitude(), 0.1f);
  t.run(2);
  EXPECT_EQ(bot->currentWaypoint, 1);
  EXPECT_TRUE(walk->getBool("walk"));
  EXPECT_GT(bot->transform().position().x, 0.5f);
  // Facing its way: towards +x.
  EXPECT_GT(bot->transform().forward().x, 0.5f);
  // The path is 12 m with a pause at each waypoint; 16 s is enough to finish it and for the
  // spawner to fill the place again.
  t.run(16);
  EXPECT_EQ(t.bots(), 1u) << "the spawner has made the next one";
  EXPECT_TRUE(first.destroyed());
  EXPECT_EQ(s->bots, 1) << "the first one ended and was counted off";
}

TEST(Pedestrians, AOneWaypointBlockEndsAtOnceOrPausesForeverWhenLooping) {
  for (bool looping : {false, true}) {
    SCOPED_TRACE(looping);
    Town t;
    GameObject* b = t.block({{3, 0, 3}});
    BotHuman* bot = t.bot(b, looping);
    // One second is still inside the pause, so the bot stands there in both cases. By 2.5 s the
    // pause is over and the two cases part.
    t.run(1);
    EXPECT_LT(Vector3::distance(bot->transform().position(), {3, 0, 3}), 0.01f) << "it stands on the block's start";
    t.run(1.5f);
    EXPECT_EQ(t.bots(), looping ? 1u : 0u);
    if (looping) {
      t.run(10);
      ASSERT_EQ(t.bots(), 1u);
      // With a single waypoint, going round leads from 0 back to 0, so the index never moves.
      EXPECT_EQ(bot->currentWaypoint, 0);
    }
  }
}

TEST(Pedestrians, LoopingBotsGoRoundAgain) {
  Town t;
  BotHuman* bot = t.bot(t.block({{0, 0, 0}, {4, 0, 0}}), true);
  std::vector<int> seen;
  for (int i = 0; i < 60 * 20; ++i) {
    t.w.frame(t.dt);
    // Only changes are stored, so frames spent on the same waypoint add one entry however long
    // they last.
    if (seen.empty() || seen.back() != bot->currentWaypoint) seen.push_back(bot->currentWaypoint);
  }
  // Must stop the test when it fails: the next line reads four entries from begin().
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ((std::vector<int>{seen.begin(), seen.begin() + 4}), (std::vector<int>{0, 1, 0, 1}));
}

TEST(Pedestrians, RemovingTheWaypointAheadEndsTheBotAndFreesItsPlace) {
  Town t;
  GameObject* b = t.block({{0, 0, 0}, {30, 0, 0}});
  // The 3 s interval matters here: the next spawn falls due at about 6 s, so the check at 5.7 s
  // sees the place empty and the one at 6.7 s sees it filled.
  passos* s = t.spawner({b}, 1, 3);
  t.run(5.5f);  // spawned at 3 s, paused, walking
  ASSERT_EQ(s->bots, 1);
  BotHuman* bot = t.w.findObjectOfType<BotHuman>();
  ASSERT_EQ(bot->currentWaypoint, 1);
  // Takes away the very point the bot is walking to; the block itself and its first waypoint stay.
  t.w.destroy(&b->transform().child(1)->gameObject());
  t.run(0.2f);
  EXPECT_EQ(t.bots(), 0u);
  EXPECT_EQ(s->bots, 0);
  t.run(1);
  EXPECT_EQ(s->bots, 1) << "a new one takes its place";
}

TEST(Pedestrians, ABotWithoutABlockEndsAndIsCountedOff) {
  Town t;
  // Having no blocks, this spawner can't add a bot of its own and blur the count.
  passos* s = t.spawner({}, 3);
  GameObject* g = t.w.instantiate("Pedestrian2");
  g->getComponent<BotHuman>()->passos = s;
  // Stands for the count the spawner would have made itself; the bot has to take it back to 0 when
  // it ends.
  s->bots = 1;
  t.run(0.1f);
  EXPECT_EQ(t.bots(), 0u);
  EXPECT_EQ(s->bots, 0);
}

TEST(Pedestrians, TwoBotsPressedTogetherForThreeSecondsGetFree) {
  // Face to face on the same line, each walking to where the other stands.
  Town t;
  // Two blocks with the same two points in opposite order, so the bots swap ends and must meet on
  // the way.
  BotHuman* a = t.bot(t.block({{0, 0, 0}, {6, 0, 0}}));
  BotHuman* b = t.bot(t.block({{6, 0, 0}, {0, 0, 0}}));
  float lowest = 0;
  bool pressed = false;
  for (int i = 0; i < 60 * 12; ++i) {
    t.w.frame(t.dt);
    pressed = pressed || a->tempodeColisao > 0;
    // The contact timer is above zero while they press and drops far below zero when a bot is
    // freed. The lowest value is kept from every frame because the drop need not last until the
    // end.
    lowest = std::min({lowest, a->tempodeColisao, b->tempodeColisao});
  }
  EXPECT_TRUE(pressed) << "they never touched";
  EXPECT_LT(lowest, -9.0f) << "no unstick after 3 s of contact";
}

// Every look walks on its skeleton: the body finds all its bones, and beyond
// 22 m from the camera it wears a plainer body, beyond 45 m the plainest,
// bound as well, beyond 110 m none; back near, its full one.
TEST(Pedestrians, EachLookIsSkinnedWholeAndPlainerFarFromTheCamera) {
  for (const char* look : {"Pedestrian1", "Pedestrian2", "Pedestrian3"}) {
    SCOPED_TRACE(look);
    Town t;
    GameObject* eye = t.w.createObject("Eye");
    eye->setTag("MainCamera");
    eye->addComponent<Camera>();
    BotHuman* b = t.bot(t.block({{0, 0, 0}, {0, 0, 30}}), true, look);
    auto* body = b->gameObject().getComponentInChildren<SkinnedMeshRenderer>();
    ASSERT_TRUE(body);
    // Bodies are compared by address: the same mesh coming back near the camera must be the very
    // one worn at the start.
    const Mesh* full = body->mesh.get();
    std::vector<const Mesh*> worn;
    // One distance inside each band: 5 under 22 m, 30 under 45 m, 60 under 110 m and 150 beyond
    // them all, then near again. The last step proves that the change works both ways.
    for (float away : {5.0f, 30.0f, 60.0f, 150.0f, 5.0f}) {
      // All five steps take half a second, which falls in the bot's first pause at the origin, so
      // the camera's offset stays the distance between them.
      eye->transform().setPosition({0, 1.6f, -away});
      t.run(0.1f);
      EXPECT_EQ(body->enabled(), away < 110) << away << " m";
      // worn[3], taken at 150 m, is never compared: the renderer is off there and its mesh doesn't
      // matter.
      worn.push_back(body->mesh.get());
      // front() on an empty list is no danger here, as gtest evaluates the message only when the
      // check fails.
      EXPECT_TRUE(body->missingBones().empty()) << body->missingBones().front();
      EXPECT_EQ(body->bones().size(), body->mesh->boneNames.size());
    }
    EXPECT_EQ(worn[0], full);
    EXPECT_NE(worn[1], full);
    EXPECT_NE(worn[2], worn[1]);
    EXPECT_NE(worn[2], full);
    EXPECT_LT(worn[2]->indices.size(), worn[1]->indices.size());
    EXPECT_LT(worn[1]->indices.size(), full->indices.size());
    EXPECT_EQ(worn[4], full);
    EXPECT_TRUE(t.w.log().errors().empty()) << t.w.log().errors().front();
  }
}

// A body whose trigger (its "Hit" child) meets the ground.
struct Prop {
  Town t;
  GameObject* body;
  game::colisaosom* sound;
  AudioSource* source;
  ParticleSystem* dust;
  std::shared_ptr<AudioClip> sound_clip;

  Prop() {
    body = t.w.createObject("Prop");
    auto* rb = body->addComponent<Rigidbody>();
    // Kinematic, so gravity doesn't pull it down and it goes only where moveTo() puts it.
    rb->setIsKinematic(true);
    GameObject* hit = t.w.createObject("Hit", body);
    hit->addComponent<BoxCollider>()->setIsTrigger(true);
    source = hit->addComponent<AudioSource>();
    sound_clip = t.w.assets().get<AudioClip>("BoxHit");
    dust = hit->addComponent<ParticleSystem>();
    dust->playOnAwake = false;
    sound = hit->addComponent<game::colisaosom>();
    sound->particleSystem = dust;
    sound->groundSound = sound_clip;
    // Starts 10 m up, clear of the ground boxes, whose tops are at 0.5, so no contact exists
    // before a test asks for one.
    body->transform().setPosition({0, 10, 0});
  }
  GameObject* ground(const Vector3& at, const char* tag = "Ground") {
    GameObject* g = t.w.createObject("G");
    g->setTag(tag);
    g->transform().setPosition(at);
    // Four metres wide around its centre: ground at x 0 covers -2 to 2, ground at x 3 covers 1 to
    // 5.
    g->addComponent<BoxCollider>()->setSize({4, 1, 4});
    return g;
  }
  void moveTo(const Vector3& p) {
    body->transform().setPosition(p);
    // Setting the position alone reports no contact; these six frames let the physics notice the
    // entry or exit.
    t.run(0.1f);
  }
};

TEST(ContactSound, StartsOnTheFirstGroundAndStopsOnTheFirstExit) {
  Prop p;
  p.ground({0, 0, 0});
  p.ground({3, 0, 0});  // overlaps the first from x 1 to 2
  p.ground({-20, 0, 0}, "Untagged");
  p.t.run(0.1f);
  EXPECT_FALSE(p.source->isPlaying()) << "it no longer plays by itself on waking";
  p.moveTo({-20, 0, 0});
  EXPECT_FALSE(p.sound->isTouchingGround) << "only ground counts";
  p.moveTo({-1, 0, 0});
  EXPECT_TRUE(p.sound->isTouchingGround);
  EXPECT_TRUE(p.source->isPlaying());
  EXPECT_TRUE(p.dust->isPlaying());
  p.moveTo({1.5f, 0, 0});  // into the second as well: nothing new
  EXPECT_TRUE(p.source->isPlaying());
  // Contact is one flag, not a count of grounds, so leaving either box clears it while the other
  // is still touched.
  p.moveTo({3.5f, 0, 0});  // out of the first, still on the second: it stops
  EXPECT_FALSE(p.sound->isTouchingGround);
  EXPECT_FALSE(p.source->isPlaying());
  EXPECT_FALSE(p.dust->isPlaying());
  // Lifting it off and setting it down makes a new entry, which is what starts the sound again.
  p.moveTo({3.5f, 10, 0});
  p.moveTo({3.5f, 0, 0});
  EXPECT_TRUE(p.source->isPlaying()) << "touching again plays again";
}

TEST(RestSound, PlaysWhileStillUpToTheThresholdAndStopsWhenItMoves) {
  Town t;
  GameObject* g = t.w.createObject("Bin");
  auto* rb = g->addComponent<Rigidbody>();
  // Without gravity the bin keeps the speed each case gives it instead of falling.
  rb->setUseGravity(false);
  auto* src = g->addComponent<AudioSource>();
  src->playOnAwake = false;
  src->loop = true;
  src->clip = t.w.assets().get<AudioClip>("RestCreak");
  auto* rest = g->addComponent<game::objsoms>();
  rest->objectAudioSource = src;
  rest->objectRigidbody = rb;
  struct Case {
    float speed;
    bool playing;
  };
  // The threshold lies from 0.1 up to below 0.3. Quiet and moving cases alternate, so the sound
  // has to restart after a stop as well as stop.
  for (Case c : {Case{0, true}, Case{0.1f, true}, Case{0.3f, false}, Case{0.05f, true}, Case{2, false}}) {
    SCOPED_TRACE(c.speed);
    rb->setVelocity({0, 0, c.speed});
    t.w.frame(t.dt);
    // Set again so that the second frame also judges the case's own speed, whatever the first did
    // to it.
    rb->setVelocity({0, 0, c.speed});
    t.w.frame(t.dt);
    EXPECT_EQ(src->isPlaying(), c.playing);
    EXPECT_EQ(rest->isObjectStopped, c.playing);
    if (c.playing) {
      EXPECT_FLOAT_EQ(src->volume, 0.5f);
    }
  }
}

TEST(FarClipFog, TheFarClipFollowsRenderDistanceAndTheFogHidesIt) {
  struct Case {
    float pref, far;
  };
  // The preference is held between 100 and 1000: 50 becomes 100 and 5000 becomes 1000. With -1 it
  // is never set, and the far clip is 1000.
  for (Case c : {Case{250, 250}, Case{50, 100}, Case{5000, 1000}, Case{-1, 1000}}) {
    SCOPED_TRACE(c.pref);
    Town t;
    if (c.pref >= 0) t.w.get<Preferences>().setFloat("RenderDistance", c.pref);
    GameObject* cam = t.w.createObject("Main Camera");
    cam->setTag("MainCamera");
    cam->addComponent<Camera>();
    // Thinner than any of these far clips needs, so the density checked below must come from
    // FarClipFog.
    t.w.get<RenderSettings>().fogDensity = 0.0001f;
    t.w.createObject("Env")->addComponent<game::FarClipFog>();
    t.run(0.05f);
    EXPECT_FLOAT_EQ(cam->getComponent<Camera>()->farClipPlane, c.far);
    const float d = t.w.get<RenderSettings>().fogDensity;
    // Exponential squared fog: 2% is left where density times distance is about 1.978, so 250 m
    // needs about 0.0079 and 100 m about 0.0198.
    EXPECT_NEAR(std::exp(-(d * c.far) * (d * c.far)), 0.02f, 1e-3f) << "2% shows through at the far clip";
    // The settings shorten the view later: the fog closes in with it.
    cam->getComponent<Camera>()->farClipPlane = 100;
    t.run(0.05f);
    EXPECT_NEAR(t.w.get<RenderSettings>().fogDensity, game::FarClipFog::densityFor(100, 0.98f), 1e-6f);
  }
  // A scene with thicker fog keeps its own.
  Town t;
  t.w.createObject("Main Camera")->addComponent<Camera>()->gameObject().setTag("MainCamera");
  // At 1000 m about 0.002 would do, so 0.05 already hides the far clip and must not be lowered.
  t.w.get<RenderSettings>().fogDensity = 0.05f;
  t.w.createObject("Env")->addComponent<game::FarClipFog>();
  t.run(0.05f);
  EXPECT_FLOAT_EQ(t.w.get<RenderSettings>().fogDensity, 0.05f);
}

}  // namespace
}  // namespace moto
