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
#include "game/online/ShowNames.h"
#include "game/online/VortaRelay.h"
#include "game/online/laelekk.h"
#include "game/online/pagaonline.h"
#include "game/online/parodejaogar.h"
#include "game/online/persomagemrespaaw.h"
#include "game/rider/duralperso.h"
#include "game/ui/DesktopControls.h"
#include "net/NetComponents.h"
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
  });
  net::registerNetComponents(r);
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
  r.add<DesktopControls>("DesktopControls");
  r.addAction<DesktopControls>("ToggleHelp", &DesktopControls::ToggleHelp);
  r.addAction<DesktopControls>("Quit", &DesktopControls::Quit);
  r.addAction<DesktopControls>("SwitchCamera", &DesktopControls::SwitchCamera);
  r.addAction<DesktopControls>("LeaveRide", &DesktopControls::LeaveRide);
  r.addAction<giradirecao>("ChangeControllerMode", &giradirecao::ChangeControllerMode);
  r.addAction<mudancasfilmadora>("SwitchCamera", &mudancasfilmadora::SwitchCamera);
  r.add<laelekk>("laelekk");
  r.addAction<laelekk>("MessageSend", &laelekk::MessageSend);
  r.add<VortaRelay>("VortaRelay");
  r.addAction<VortaRelay>("DestroyThis", &VortaRelay::DestroyThis);
  r.add<persomagemrespaaw>("persomagemrespaaw");
  r.add<pagaonline>("pagaonline");
  r.add<ShowNames>("ShowNames");
  r.add<parodejaogar>("parodejaogar");
  r.addAction<parodejaogar>("SairDoJogo", &parodejaogar::SairDoJogo);
}

}  // namespace moto
