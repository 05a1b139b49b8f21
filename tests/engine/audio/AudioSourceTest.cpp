/*
 * Steps a World frame by frame and checks when sources stop, how loud they are and which of them
 * hold a voice. No test here opens a device, so timing comes from the frame steps alone. The usual
 * path is to set up a source, call play(), run a frame, then read time(), audibleGain() or
 * hasVoice(). The frame right after play() leaves time() at 0, so the counts start with the frame
 * after it. Changes to volume, pitch, clip or mixer values are checked only after another frame
 * has run.
 */
#include <gtest/gtest.h>

#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioMixer.h"
#include "tests/engine/audio/AudioTestUtil.h"

using namespace moto;
using namespace moto::test;

namespace {

// Ten frames make one second, so a 1 s clip at pitch 1 lasts 10 counted frames.
constexpr float kDt = 0.1f;

// Plays in one frame (as game code would, during an update) and counts the
// frames after it until the source stops; -1 if it is still playing after 100.
int framesUntilStopped(World& w, AudioSource& s, const std::vector<std::pair<int, float>>& pitchAt = {}) {
  // This first frame only starts the sound and isn't counted. A pitch change listed for frame n is
  // set before that frame runs, so it already applies to the whole of frame n.
  s.play();
  w.frame(kDt);
  for (int n = 1; n <= 100; ++n) {
    for (auto& [at, p] : pitchAt)
      if (at == n) s.pitch = p;
    w.frame(kDt);
    if (!s.isPlaying()) return n;
  }
  return -1;
}

}  // namespace

TEST(AudioSourceTiming, ANonLoopingSourceStopsAfterItsLengthAtItsPitch) {
  struct Case {
    const char* what;
    double seconds;
    float pitch;
    std::vector<std::pair<int, float>> changes;  // (frame, new pitch)
    int frames;
  };
  // In the mid-way case four frames at pitch 1 reach 0.4 s, then frames 5, 6 and 7 add 0.2 s each
  // and reach 1.0. In the last case a 10 s clip ends after 1 s, so a pitch of 100 acts as 10.
  const Case cases[] = {
      {"pitch 1 plays 1 s", 1, 1.0f, {}, 10},
      {"pitch 2 plays half as long", 1, 2.0f, {}, 5},
      {"pitch 0.5 plays twice as long", 1, 0.5f, {}, 20},
      {"raising the pitch mid-way brings the end closer", 1, 1.0f, {{5, 2.0f}}, 7},
      {"pitch beyond the limit counts as the limit", 10, 100.0f, {}, 10},
  };
  for (const Case& c : cases) {
    World w(quiet());
    AudioSource* s = makeSource(w, sineClip(c.seconds));
    s->pitch = c.pitch;
    EXPECT_EQ(framesUntilStopped(w, *s, c.changes), c.frames) << c.what;
    // A source that ran to its end is rewound, not left at the clip's length.
    EXPECT_EQ(s->time(), 0.0f) << c.what;
  }
}

TEST(AudioSourceTiming, AHeldPitchKeepsTheSoundPlaying) {
  // Zero, negative and NaN pitches all hold the sound at its start: it neither runs backwards nor
  // ends. The -1 means it was still playing after 100 frames, ten times the clip's length.
  for (float pitch : {0.0f, -1.0f, NAN}) {
    World w(quiet());
    AudioSource* s = makeSource(w, sineClip(1.0));
    s->pitch = pitch;
    EXPECT_EQ(framesUntilStopped(w, *s), -1) << pitch;
    EXPECT_EQ(s->time(), 0.0f);
  }
}

TEST(AudioSourceTiming, LoopingWrapsAndStopRewinds) {
  World w(quiet());
  AudioSource* s = makeSource(w, sineClip(1.0));
  s->loop = true;
  s->play();
  w.frame(kDt);
  // 25 frames are 2.5 s: two full loops of the 1 s clip and 0.5 s into the third.
  for (int i = 0; i < 25; ++i) w.frame(kDt);
  EXPECT_TRUE(s->isPlaying());
  EXPECT_NEAR(s->time(), 0.5f, 1e-3);

  s->stop();
  EXPECT_FALSE(s->isPlaying());
  EXPECT_EQ(s->time(), 0.0f);
  s->play();
  // play() and stop() show in isPlaying() at once, with no frame in between.
  EXPECT_TRUE(s->isPlaying());
  EXPECT_EQ(s->time(), 0.0f);
}

TEST(AudioSourceTiming, PlayRestartsAndPauseHoldsTheTime) {
  World w(quiet());
  AudioSource* s = makeSource(w, sineClip(1.0));
  s->play();
  w.frame(kDt);
  for (int i = 0; i < 6; ++i) w.frame(kDt);
  EXPECT_NEAR(s->time(), 0.6f, 1e-4);
  s->play();  // from the start again
  // The restart gets its own start frame, which leaves the time at 0; the three frames after it
  // bring it to 0.3 s.
  w.frame(kDt);
  EXPECT_EQ(s->time(), 0.0f);
  w.frame(kDt);
  w.frame(kDt);
  w.frame(kDt);

  s->pause();
  for (int i = 0; i < 5; ++i) w.frame(kDt);
  EXPECT_FALSE(s->isPlaying());
  EXPECT_TRUE(s->isPaused());
  EXPECT_NEAR(s->time(), 0.3f, 1e-4);
  s->unPause();
  int n = 0;
  // 0.7 s remain after the pause, so 7 frames finish the clip: unPause() doesn't cost an extra
  // start frame as play() does. The limit of 100 keeps a source that never stops from hanging the
  // test.
  while (s->isPlaying() && n < 100) {
    w.frame(kDt);
    ++n;
  }
  EXPECT_EQ(n, 7);
}

TEST(AudioSourceTiming, SoundRunsInRealTimeWhenTheGameIsPausedOrSlowed) {
  World w(quiet());
  // A time scale of 0 freezes game time, yet the clip still ends after its usual 10 frames.
  w.time().setTimeScale(0);
  AudioSource* s = makeSource(w, sineClip(1.0));
  EXPECT_EQ(framesUntilStopped(w, *s), 10);
}

TEST(AudioSourceState, DisabledSourcesDontPlayAndDisablingStops) {
  World w(quiet());
  AudioSource* s = makeSource(w, sineClip(1.0));
  s->setEnabled(false);
  // play() on a disabled source is dropped, not remembered for later.
  s->play();
  EXPECT_FALSE(s->isPlaying());

  s->setEnabled(true);
  s->play();
  w.frame(kDt);
  s->gameObject().setActive(false);
  EXPECT_FALSE(s->isPlaying());
  s->gameObject().setActive(true);  // playOnAwake: plays again when enabled
  EXPECT_TRUE(s->isPlaying());
  // With playOnAwake off, enabling again stays silent, which shows that disabling stops a sound
  // rather than suspending it.
  s->playOnAwake = false;
  s->setEnabled(false);
  s->setEnabled(true);
  EXPECT_FALSE(s->isPlaying());
}

TEST(AudioSourceState, WithoutAClipNothingPlaysAndANewClipStopsTheOldOne) {
  World w(quiet());
  AudioSource* s = makeSource(w, nullptr);
  s->play();
  w.frame(kDt);
  EXPECT_FALSE(s->isPlaying());

  s->clip = sineClip(1.0);
  s->play();
  w.frame(kDt);
  // The swap is noticed by the next frame, and the new clip doesn't start by itself.
  s->clip = sineClip(2.0);
  w.frame(kDt);
  EXPECT_FALSE(s->isPlaying());
}

TEST(AudioSourceState, DestroyingAPlayingSourceFreesItsVoice) {
  World w(quiet());
  AudioSource* s = makeSource(w, sineClip(1.0));
  // Looping rules out a natural end, so only the destruction can free the voice. The pointer s
  // must not be used after destroy(), so the count is read from the engine.
  s->loop = true;
  s->play();
  w.frame(kDt);
  AudioEngine& e = w.get<AudioEngine>();
  EXPECT_EQ(e.voicesInUse(), 1);
  w.destroy(&s->gameObject());
  w.frame(kDt);
  w.frame(kDt);
  EXPECT_EQ(e.voicesInUse(), 0);
}

// ------------------------------------------------------------------ mixer

TEST(AudioMixer, VolumeIsMasterDecibelsAppliedToEverySource) {
  struct Case {
    float db;
    float gain;
  };
  // Gain is 10^(dB / 20): -20 gives 0.1 and 20 gives 10. From -80 down the expected gain is 0, and
  // above 20 it stays at 10, as the 35 dB case shows.
  const Case cases[] = {{0, 1}, {-6.0206f, 0.5f}, {-20, 0.1f}, {-80, 0}, {-100, 0}, {20, 10}, {35, 10}};
  for (const Case& c : cases) {
    World w(quiet());
    AudioSource* s = makeSource(w, sineClip(1.0));
    s->loop = true;
    s->play();
    ASSERT_TRUE(w.get<AudioEngine>().mixer().setFloat("Volume", c.db));
    w.frame(kDt);
    EXPECT_NEAR(s->audibleGain(), c.gain, 1e-4) << c.db << " dB";
    float back = 1;
    // The limits shape only the gain: -100 and 35 read back unchanged.
    EXPECT_TRUE(w.get<AudioMixer>().getFloat("Volume", back));
    EXPECT_EQ(back, c.db) << "the value is kept as given";
  }
}

TEST(AudioMixer, UnknownParametersAndNonNumbersChangeNothing) {
  AudioMixer m;
  // 123 is a marker: a failed getFloat() must leave the caller's variable alone.
  float v = 123;
  EXPECT_FALSE(m.getFloat("Music", v));
  EXPECT_EQ(v, 123);
  EXPECT_FALSE(m.setFloat("Music", -10));
  ASSERT_TRUE(m.setFloat("Volume", -12));
  // NaN is refused and the earlier -12 stays; clearFloat() then goes back to 0 dB.
  EXPECT_FALSE(m.setFloat("Volume", NAN));
  ASSERT_TRUE(m.getFloat("Volume", v));
  EXPECT_EQ(v, -12);
  EXPECT_TRUE(m.clearFloat("Volume"));
  ASSERT_TRUE(m.getFloat("Volume", v));
  EXPECT_EQ(v, 0);
}

TEST(AudioMixer, GroupsMultiplyDownToTheirSources) {
  World w(quiet());
  AudioMixer& m = w.get<AudioMixer>();
  auto engines = m.addGroup("Engines");
  ASSERT_TRUE(engines);
  // Adding an existing name returns the same group, while an unknown parent gives null.
  EXPECT_EQ(m.addGroup("Engines"), engines);
  EXPECT_EQ(m.addGroup("Orphan", "NoSuchGroup"), nullptr);
  ASSERT_TRUE(m.exposeVolume("EngineVolume", "Engines"));
  EXPECT_FALSE(m.exposeVolume("X", "NoSuchGroup"));

  AudioSource* bike = makeSource(w, sineClip(1.0), "Bike");
  AudioSource* ui = makeSource(w, sineClip(1.0), "Ui");
  bike->output = engines;
  bike->volume = 0.5f;
  for (auto* s : {bike, ui}) {
    s->loop = true;
    s->play();
  }
  m.setFloat("EngineVolume", -6.0206f);
  m.setFloat("Volume", -6.0206f);
  w.frame(kDt);
  // 0.5 source volume x 0.5 group x 0.5 master = 0.125. The other source has no output group, so
  // only the master halves it.
  EXPECT_NEAR(bike->audibleGain(), 0.125f, 1e-4);
  EXPECT_NEAR(ui->audibleGain(), 0.5f, 1e-4);
}

TEST(AudioMixer, SilencedSourcesGiveUpTheirVoiceButKeepTime) {
  World w(quiet());
  AudioSource* s = makeSource(w, sineClip(1.0));
  s->loop = true;
  s->play();
  w.frame(kDt);
  EXPECT_TRUE(s->hasVoice());
  w.get<AudioMixer>().setFloat("Volume", -80);
  // Time runs on without a voice: three frames after the start frame give 0.3 s, so the sound
  // comes back where it would have been.
  for (int i = 0; i < 3; ++i) w.frame(kDt);
  EXPECT_FALSE(s->hasVoice());
  EXPECT_TRUE(s->isPlaying());
  EXPECT_NEAR(s->time(), 0.3f, 1e-4);
  w.get<AudioMixer>().setFloat("Volume", 0);
  w.frame(kDt);
  EXPECT_TRUE(s->hasVoice());
}

// ------------------------------------------------------------------ listener and distance

namespace {
// Moves its object in late update, as a follow camera does.
struct LateMover : Component {
  Vector3 to;
  void lateUpdate() override { transform().setPosition(to); }
};
}  // namespace

TEST(AudioListener, FollowsTheMainCameraAfterItMoves) {
  World w(quiet());
  GameObject* cam = w.createObject("Main Camera");
  cam->setTag("MainCamera");
  // The camera reaches (3, 4, 5) only in late update, so the first frame passes only if the
  // listener is placed after that.
  cam->addComponent<LateMover>()->to = {3, 4, 5};
  AudioSource* s = makeSource(w, sineClip(1.0));
  s->loop = true;
  s->spatialBlend = 1;
  s->transform().setPosition({3, 4, 15});
  s->play();
  w.frame(kDt);
  EXPECT_EQ(w.get<AudioEngine>().listenerPosition(), Vector3(3, 4, 5));
  EXPECT_NEAR(s->audibleGain(), 0.1f, 1e-5);  // 10 m away, full volume within 1 m

  // A listener component wins over the camera.
  GameObject* ears = w.createObject("Ears");
  // Now 2 m from the source, so the gain is 1 / 2. Deactivating this object hands the listener
  // back to the camera.
  ears->addComponent<AudioListener>();
  ears->transform().setPosition({3, 4, 13});
  w.frame(kDt);
  EXPECT_EQ(w.get<AudioEngine>().listenerPosition(), Vector3(3, 4, 13));
  EXPECT_NEAR(s->audibleGain(), 0.5f, 1e-5);
  ears->setActive(false);
  w.frame(kDt);
  EXPECT_EQ(w.get<AudioEngine>().listenerPosition(), Vector3(3, 4, 5));
}

TEST(AudioListener, DistanceFadesBySpatialBlendAndRolloff) {
  struct Case {
    const char* what;
    float blend, minD, maxD;
    bool linear;
    float distance, gain;
  };
  // Inverse rolloff is min / distance, with distance held at max: 1 / 50 = 0.02 even at 1000 m.
  // Half blend averages 1 and 0.1 to 0.55. Linear falls from 1 at min to 0 at max: 1 - (6 - 1) /
  // (11 - 1) = 0.5.
  const Case cases[] = {
      {"2D ignores distance", 0, 1, 500, false, 100, 1},
      {"inside min distance", 1, 2, 500, false, 1.5f, 1},
      {"min / distance", 1, 2, 500, false, 8, 0.25f},
      {"no fading beyond max", 1, 1, 50, false, 1000, 0.02f},
      {"half blend", 0.5f, 1, 500, false, 10, 0.55f},
      {"linear half way", 1, 1, 11, true, 6, 0.5f},
      {"linear beyond max", 1, 1, 11, true, 20, 0},
  };
  for (const Case& c : cases) {
    World w(quiet());
    AudioSource* s = makeSource(w, sineClip(1.0));
    s->loop = true;
    s->spatialBlend = c.blend;
    s->minDistance = c.minD;
    s->maxDistance = c.maxD;
    s->linearRolloff = c.linear;
    // There is no camera or listener component here, so hearing is from the origin and z is the
    // distance.
    s->transform().setPosition({0, 0, c.distance});
    s->play();
    w.frame(kDt);
    EXPECT_NEAR(s->audibleGain(), c.gain, 1e-5) << c.what;
  }
}

// ------------------------------------------------------------------ voices

TEST(AudioVoices, TheQuietestGoVirtualAndComeBackWhenThereIsRoom) {
  World w(quiet());
  AudioEngine& e = w.get<AudioEngine>();
  ASSERT_EQ(e.maxVoices(), AudioEngine::kDefaultVoices);
  std::vector<AudioSource*> bikes;
  for (int i = 0; i < 40; ++i) {
    AudioSource* s = makeSource(w, sineClip(1.0), "Bike" + std::to_string(i));
    s->loop = true;
    // Volumes rise from 1/40 to 1, so with 32 voices the eight quietest, 0 to 7, go without.
    s->volume = (i + 1) / 40.0f;
    s->play();
    bikes.push_back(s);
  }
  w.frame(kDt);
  EXPECT_EQ(e.voicesInUse(), 32);
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(bikes[i]->hasVoice(), i >= 8) << i;
    EXPECT_TRUE(bikes[i]->isPlaying());
  }
  // Stopping the ten loudest leaves 30 sources for 32 voices, so the virtual ones get theirs in
  // the next frame.
  for (int i = 30; i < 40; ++i) bikes[i]->stop();
  w.frame(kDt);
  for (int i = 0; i < 30; ++i) EXPECT_TRUE(bikes[i]->hasVoice()) << i;
  EXPECT_NEAR(bikes[0]->time(), 0.1f, 1e-4) << "a virtual source kept its time";
}

TEST(AudioVoices, PriorityBeatsLoudnessAndNearEqualsDontSwap) {
  World w(quiet());
  AudioEngine& e = w.get<AudioEngine>();
  e.setMaxVoices(2);
  AudioSource* siren = makeSource(w, sineClip(1.0), "Siren");
  AudioSource* a = makeSource(w, sineClip(1.0), "A");
  AudioSource* b = makeSource(w, sineClip(1.0), "B");
  // Priority 0 outranks the default the other two keep, so the siren holds a voice at a tenth of
  // their loudness. That leaves one voice for a and b to contest.
  siren->priority = 0;
  siren->volume = 0.05f;
  a->volume = 0.50f;
  b->volume = 0.45f;
  for (auto* s : {siren, a, b}) {
    s->loop = true;
    s->play();
  }
  w.frame(kDt);
  EXPECT_TRUE(siren->hasVoice());
  EXPECT_TRUE(a->hasVoice());
  EXPECT_FALSE(b->hasVoice());
  b->volume = 0.55f;  // a little louder than the holder: not enough to take its voice
  w.frame(kDt);
  EXPECT_TRUE(a->hasVoice());
  // 0.55 against 0.50 left the voice where it was, which avoids swapping back and forth on small
  // changes; 0.9 is a clear enough lead to take it.
  b->volume = 0.9f;
  w.frame(kDt);
  EXPECT_TRUE(b->hasVoice());
  EXPECT_FALSE(a->hasVoice());
  EXPECT_EQ(e.voicesInUse(), 2);
}
