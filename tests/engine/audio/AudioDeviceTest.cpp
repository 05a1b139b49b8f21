// The OpenAL backend: a loopback device renders what the engine plays, so the
// mix can be measured; the null driver stands in for a sound card. Each test
// skips when OpenAL can't give it a device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "engine/audio/AudioMixer.h"
#include "tests/engine/audio/AudioTestUtil.h"

using namespace moto;
using namespace moto::test;

namespace {

// OpenAL reads its driver list once, before the first device opens: no real
// sound card in tests unless the developer asks for one.
const bool kNullDriver = (::setenv("ALSOFT_DRIVERS", "null", 0), true);

constexpr int kRate = 44100;

struct Mix {
  double left = 0, right = 0;  // RMS per channel
  int crossings = 0;           // upward zero crossings of the left channel
};

Mix render(AudioEngine& e, int frames) {
  std::vector<float> buf(static_cast<size_t>(frames) * 2);
  EXPECT_TRUE(e.renderLoopback(buf.data(), frames));
  Mix m;
  for (int i = 0; i < frames; ++i) {
    m.left += buf[2 * i] * buf[2 * i];
    m.right += buf[2 * i + 1] * buf[2 * i + 1];
    if (i > 0 && buf[2 * i - 2] < 0 && buf[2 * i] >= 0) ++m.crossings;
  }
  m.left = std::sqrt(m.left / frames);
  m.right = std::sqrt(m.right / frames);
  return m;
}

struct AudioLoopback : ::testing::Test {
  World w{quiet()};
  AudioEngine& e = w.get<AudioEngine>();
  void SetUp() override {
    (void)kNullDriver;
    AudioDeviceOptions o;
    o.loopback = true;
    o.sampleRate = kRate;
    if (!e.openDevice(o)) GTEST_SKIP() << "no OpenAL loopback device";
  }
};

}  // namespace

TEST_F(AudioLoopback, WhatPlaysIsHeardAtItsVolumeAndPitchUntilStopped) {
  ASSERT_TRUE(e.hasDevice());
  AudioSource* s = makeSource(w, sineClip(1.0, kRate, 441));
  s->loop = true;
  render(e, 1024);
  EXPECT_LT(render(e, 4410).left, 1e-6) << "silence before anything plays";

  s->play();
  w.frame(1 / 60.0f);
  Mix m = render(e, 4410);  // 0.1 s
  EXPECT_GT(m.left, 0.1);
  EXPECT_NEAR(m.crossings, 44, 2);

  s->pitch = 2;
  w.frame(1 / 60.0f);
  render(e, 512);  // let the new pitch settle
  EXPECT_NEAR(render(e, 4410).crossings, 88, 3);

  w.get<AudioMixer>().setFloat("Volume", -80);
  w.frame(1 / 60.0f);
  render(e, 512);
  EXPECT_LT(render(e, 4410).left, 1e-4) << "Volume -80 dB is silence";

  w.get<AudioMixer>().setFloat("Volume", 0);
  w.frame(1 / 60.0f);
  render(e, 512);
  EXPECT_GT(render(e, 4410).left, 0.1);
  s->play();  // a restart while playing keeps sounding
  w.frame(1 / 60.0f);
  EXPECT_GT(render(e, 4410).left, 0.1);

  s->stop();
  w.frame(1 / 60.0f);
  render(e, 512);
  EXPECT_LT(render(e, 4410).left, 1e-6);
}

TEST_F(AudioLoopback, ASoundToTheListenersRightIsLouderOnTheRight) {
  GameObject* cam = w.createObject("Camera");
  cam->setTag("MainCamera");
  cam->transform().setEulerAngles({0, 90, 0});  // looking along +x: +x is ahead, -z is to the right
  AudioSource* s = makeSource(w, sineClip(1.0, kRate, 441));
  s->loop = true;
  s->spatialBlend = 1;
  s->minDistance = 5;
  s->transform().setPosition({0, 0, -3});
  s->play();
  w.frame(1 / 60.0f);
  render(e, 512);
  Mix m = render(e, 4410);
  EXPECT_GT(m.right, 1.5 * m.left);

  s->transform().setPosition({0, 0, 3});  // now to the left
  w.frame(1 / 60.0f);
  render(e, 512);
  m = render(e, 4410);
  EXPECT_GT(m.left, 1.5 * m.right);
}

TEST(AudioDevice, TheNullDriverOpensAndSourcesKeepTheirTiming) {
  (void)kNullDriver;
  World w(quiet());
  AudioEngine& e = w.get<AudioEngine>();
  if (!e.openDevice()) GTEST_SKIP() << "no OpenAL device with ALSOFT_DRIVERS=" << std::getenv("ALSOFT_DRIVERS");
  EXPECT_TRUE(e.hasDevice());
  EXPECT_NE(e.deviceName().find("OpenAL"), std::string::npos);
  AudioSource* s = makeSource(w, sineClip(0.5, kRate, 300));
  s->play();
  w.frame(0.1f);
  EXPECT_TRUE(s->hasVoice());
  for (int i = 0; i < 5; ++i) w.frame(0.1f);
  EXPECT_FALSE(s->isPlaying());
  e.closeDevice();
  EXPECT_FALSE(e.hasDevice());
  EXPECT_EQ(e.deviceName(), "silent");
}

TEST(AudioDevice, NoDeviceMeansOneLineAndSilenceNotAFailure) {
  (void)kNullDriver;
  World w(quiet());
  std::vector<std::string> lines;
  w.log().addSink([&](LogLevel, const std::string& l) { lines.push_back(l); });
  AudioEngine& e = w.get<AudioEngine>();
  AudioDeviceOptions o;
  o.device = "No Such Sound Card";
  EXPECT_FALSE(e.openDevice(o));
  EXPECT_EQ(lines.size(), 1u);
  EXPECT_TRUE(w.log().errors().empty());
  EXPECT_FALSE(e.hasDevice());
  AudioSource* s = makeSource(w, sineClip(0.5));
  s->play();
  w.frame(0.1f);
  for (int i = 0; i < 5; ++i) w.frame(0.1f);
  EXPECT_FALSE(s->isPlaying());
}
