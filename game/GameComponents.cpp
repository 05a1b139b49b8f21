#include "game/GameComponents.h"

#include "engine/scene/ComponentRegistry.h"
#include "game/camera/MotoPerfectMouseLook.h"
#include "game/camera/filmagens.h"
#include "game/motorcycle/butoesdoandroid.h"
#include "game/motorcycle/fisicaandamoto.h"
#include "game/motorcycle/giradirecao.h"
#include "game/motorcycle/roncomotos.h"
#include "game/online/laelekk.h"
#include "game/rider/duralperso.h"
#include "net/NetworkObject.h"

namespace moto {

void registerGameComponents(ComponentRegistry& r) {
  using namespace game;
  r.add<net::NetworkObject>("NetworkObject");
  r.add<fisicaandamoto>("fisicaandamoto");
  r.add<giradirecao>("giradirecao");
  r.add<butoesdoandroid>("butoesdoandroid");
  r.add<roncomotos>("roncomotos");
  r.add<filmagens>("filmagens");
  r.add<MotoPerfectMouseLook>("MotoPerfectMouseLook");
  r.add<duralperso>("duralperso");
  r.add<laelekk>("laelekk");
}

}  // namespace moto
