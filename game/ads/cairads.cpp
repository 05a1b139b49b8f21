/*
 * Counts respawns of the locally owned rider and ties two ads to the count. The ad components are
 * looked up once at start, while update keeps searching until an owned rider appears; respawning
 * does nothing before that.
 */
#include "game/ads/cairads.h"

#include "engine/scene/World.h"
#include "game/ads/Interstial.h"
#include "game/ads/Rewarded.h"
#include "game/rider/aiaiacontrolador.h"

namespace moto::game {

void cairads::reflect(Fields& f) {
  f("mac", mac, field::transient);
  f("respawnCount", respawnCount, field::transient);
  f("Rewarded", Rewarded, field::transient);
  f("Interstial", Interstial, field::transient);
}

void cairads::start() {
  Rewarded = world().findObjectOfType<game::Rewarded>();
  Interstial = world().findObjectOfType<game::Interstial>();
}

void cairads::update() {
  if (mac) return;
  for (aiaiacontrolador* a : world().findObjectsOfType<aiaiacontrolador>())
    if (a->isOwner()) {
      mac = a;
      return;
    }
}

void cairads::RespawnPlayer() {
  // Before the local bike is out there is no rider to put back, and nothing to count.
  if (!mac) {
    world().log().debug("cairads: no local rider yet, nothing to respawn");
    return;
  }
  mac->Respawn();
  ++respawnCount;
  // The count runs on from 4 to 8 before it returns to 0: with no zeraRespawn between, 16 respawns
  // ask for the interstitial at 4 and 12 and the rewarded ad at 8 and 16.
  if (respawnCount == 4) {
    if (Interstial) Interstial->ShowInterstitialAd();
    world().log().debug("Respawn chamado 4 vezes.");
  }
  if (respawnCount == 8) {
    if (Rewarded) Rewarded->ShowRewardedAdVoid();
    respawnCount = 0;
    world().log().debug("Respawn chamado 8 vezes.");
  }
}

}  // namespace moto::game
