/*
 * Stores the mode before anything can wait or bail out, then signs in from a routine and saves the
 * session token that OnlineServices gives to the next client it builds.
 */
#include "game/online/Initialize.h"

#include "engine/platform/Preferences.h"
#include "engine/scene/World.h"
#include "game/online/OnlineServices.h"

namespace moto::game {

void Initialize::start() {
  world().get<Preferences>().setInt("Mode", 2);
  startRoutine(startUp());
}

Routine Initialize::startUp() {
  auto& online = world().get<OnlineServices>();
  // Checked before clientHandle, which would build a client even on an empty address.
  if (!online.configured()) {
    world().log().info("Online play is not configured (start the game with --services URL)");
    co_return;
  }
  const auto client = online.clientHandle();
  co_await NextFrame{};  // the runtime is up once the client exists
  if (client->isSignedIn()) {
    world().log().debug("Jogador já autenticado. Não é necessário fazer login novamente.");
    co_return;
  }
  co_await client->signInAnonymously();
  // Saved only once the sign-in has completed, as the token is read from the client afterwards.
  world().get<Preferences>().setString(OnlineServices::kSessionKey, client->sessionToken());
  world().log().debug("Login anônimo bem-sucedido!");
}

}  // namespace moto::game
