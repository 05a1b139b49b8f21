#include "game/GameComponents.h"

#include "engine/scene/ComponentRegistry.h"
#include "game/camera/CameraHud.h"
#include "game/camera/MotoPerfectMouseLook.h"
#include "game/camera/filmagens.h"
#include "game/motorcycle/SuspencaoMoto.h"
#include "game/motorcycle/asconfigurcoes.h"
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
  r.add<SuspencaoMoto>("SuspencaoMoto");
  r.add<asconfigurcoes>("asconfigurcoes");
  r.add<mudancasfilmadora>("mudancasfilmadora");
  r.add<quantidadefps>("quantidadefps");
  r.add<dagraocamera2>("dagraocamera2");
  r.add<VelocimetroDigital>("VelocimetroDigital");
  r.add<AtivarVelo>("AtivarVelo");
  r.add<MoveSkyx>("MoveSkyx");
  r.add<CameraHolder>("CameraHolder");
  r.add<duralperso>("duralperso");
  r.add<laelekk>("laelekk");
}

}  // namespace moto
