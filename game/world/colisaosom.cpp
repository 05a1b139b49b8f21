/*
 * Turns trigger contact with the ground into sound and particles: start finds the AudioSource and
 * hands it the clip, then the enter and exit handlers use isTouchingGround to start and stop both
 * effects in pairs.
 */
#include "game/world/colisaosom.h"

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "engine/physics/Collider.h"
#include "engine/render/ParticleSystem.h"
#include "engine/scene/GameObject.h"

namespace moto::game {

void colisaosom::reflect(Fields& f) {
  f("groundSound", groundSound);
  f("particleSystem", particleSystem);
}

void colisaosom::start() {
  audioSource = getComponent<AudioSource>();
  if (AudioSource* a = audioSource.get()) {
    a->clip = groundSound;
    a->playOnAwake = false;
  }
}

void colisaosom::onTriggerEnter(Collider& other) {
  // The flag keeps a second Ground collider, entered during a contact, from restarting the sound.
  if (isTouchingGround || !other.gameObject().compareTag("Ground")) return;
  if (AudioSource* a = audioSource.get()) a->play();
  if (ParticleSystem* p = particleSystem.get()) p->play();
  isTouchingGround = true;
}

void colisaosom::onTriggerExit(Collider& other) {
  if (!isTouchingGround || !other.gameObject().compareTag("Ground")) return;
  if (AudioSource* a = audioSource.get()) a->stop();
  if (ParticleSystem* p = particleSystem.get()) p->stop();
  isTouchingGround = false;
}

}  // namespace moto::game
