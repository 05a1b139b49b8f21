#include "game/GameComponents.h"

#include "engine/input/Input.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/scene/ComponentRegistry.h"
#include "engine/scene/World.h"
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
#include "game/rider/Manobra.h"
#include "game/rider/aiaiacontrolador.h"
#include "game/rider/duralperso.h"
#include "game/rider/fazacrobacias.h"
#include "game/rider/foiprochao2.h"
#include "game/rider/mlkcaido.h"
#include "game/rider/quenolcontrole.h"
#include "game/ui/DesktopControls.h"
#include "net/NetworkObject.h"

namespace moto {

void registerGameComponents(ComponentRegistry& r) {
  using namespace game;
  // The ride's joystick on a keyboard: A/D or the arrows steer, Space pulls the
  // stick down (the wheelie request); the gamepad's left stick does both.
  r.addWorldSetup([](World& w) {
    Input& in = w.get<Input>();
    in.defineAxis("RideStickX", {{Key::A, Key::Left}, {Key::D, Key::Right}, GamepadAxis::LeftX, false});
    in.defineAxis("RideStickY", {{Key::Space}, {}, GamepadAxis::LeftY, true});
    // Wheels spin at up to 200 rad/s: four short Bullet steps per fixed step
    // keep the joints that hold them steady at top speed.
    w.get<PhysicsWorld>().setSubsteps(4);
    // A thrown rider's ragdoll (layer 9) starts inside the bike (layer 2) it
    // came off: they pass through each other instead of bursting apart.
    w.get<PhysicsWorld>().ignoreLayerCollision(9, 2);
  });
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
  r.add<aiaiacontrolador>("aiaiacontrolador");
  r.add<mlkcaido>("mlkcaido");
  r.add<foiprochao2>("foiprochao2");
  r.add<ranguld>("ranguld");
  r.add<Manobra>("Manobra");
  r.add<fazacrobacias>("fazacrobacias");
  r.add<quenolcontrole>("quenolcontrole");
  r.add<ChangeManobra>("ChangeManobra");
  r.addAction<ChangeManobra>("SetManobra", &ChangeManobra::SetManobra);
  r.add<voandoparti>("voandoparti");
  r.add<DesktopControls>("DesktopControls");
  r.addAction<DesktopControls>("ToggleHelp", &DesktopControls::ToggleHelp);
  r.addAction<DesktopControls>("Quit", &DesktopControls::Quit);
  r.addAction<giradirecao>("ChangeControllerMode", &giradirecao::ChangeControllerMode);
  r.addAction<mudancasfilmadora>("SwitchCamera", &mudancasfilmadora::SwitchCamera);
  r.add<laelekk>("laelekk");
}

}  // namespace moto
