// A game World's set-up: the registry's systems are made first, in the
// registry's order, and each holds phases of its own.
#include <gtest/gtest.h>

#include <map>

#include "RideFixture.h"
#include "adsdk/AdPhases.h"
#include "net/NetPhases.h"

using namespace moto;

// Builds a World from the test registry and compares two of its lists, the order its systems were
// made in and the owner of each phase, with what the registry and the game's phases call for.
TEST(WorldSetup, TheSystemsComeFirstInTheRegistrysOrderEachOnPhasesOfItsOwn) {
  World w(ridetest::gameWorldOptions());
  const auto& listed = ridetest::gameRegistry()->systems();
  const auto made = w.systemOrder();
  // The World may hold further systems after the registry's, so only the leading ones are
  // compared.
  ASSERT_GE(made.size(), listed.size());
  for (size_t i = 0; i < listed.size(); ++i) EXPECT_EQ(made[i], listed[i].type.name()) << i;

  // Comparing whole maps also catches a phase that is missing or extra. A system may own several,
  // as AnimationSystem does.
  std::map<Phase, std::string> owners;
  for (auto& [phase, owner] : w.phaseOwners()) owners[phase] = owner;
  const std::map<Phase, std::string> expected{
      {Phase::InputFrame, "Input"},           {Phase::UiPointers, "UiSystem"},
      {ads::kAppStatePhase, "AppStateEventNotifier"}, {ads::kAdsPhase, "MobileAds"},
      {net::kNetworkReceivePhase, "NetworkManager"},  {Phase::PhysicsStep, "PhysicsWorld"},
      {Phase::Animators, "AnimationSystem"},      {Phase::Rigs, "AnimationSystem"},
      {net::kNetworkSendPhase, "NetworkManager"},     {Phase::Render, "Renderer"},
      {Phase::Audio, "AudioEngine"},              {Phase::UiRender, "UiSystem"},
      {Phase::SavePreferences, "Preferences"}};
  EXPECT_EQ(owners, expected);
}
