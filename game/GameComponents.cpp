/*
 * Lists what the game adds to a World: a setup step, the two ad systems, and a long table that
 * ties text names to component classes and their methods. Content refers to the strings, while the
 * template arguments and member pointers beside them lead to the C++ code, so a misspelt string
 * still compiles and a misspelt class or method does not. The table creates no component itself.
 * gameRegistry fills one registry with the engine's list and then this one, and hands that same
 * object to later callers.
 */
#include "game/GameComponents.h"

#include "engine/EngineComponents.h"
#include "engine/input/Input.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/scene/ComponentRegistry.h"
#include "engine/scene/World.h"
#include "adsdk/AppStateEventNotifier.h"
#include "adsdk/MobileAds.h"
#include "game/ads/AdManager.h"
#include "game/ads/LoadAd.h"
#include "game/ads/cairads.h"
#include "game/ads/Loading.h"
#include "game/camera/AtivarVelo.h"
#include "game/camera/CameraHolder.h"
#include "game/camera/MoveSkyx.h"
#include "game/camera/VelocimetroDigital.h"
#include "game/camera/dagraocamera2.h"
#include "game/camera/mudancasfilmadora.h"
#include "game/camera/quantidadefps.h"
#include "game/camera/MotoPerfectMouseLook.h"
#include "game/camera/filmagens.h"
#include "game/garage/BikeSelection.h"
#include "game/garage/BikeShowcase.h"
#include "game/motorcycle/SuspencaoMoto.h"
#include "game/motorcycle/asconfigurcoes.h"
#include "game/motorcycle/butoesdoandroid.h"
#include "game/motorcycle/fisicaandamoto.h"
#include "game/motorcycle/giradirecao.h"
#include "game/motorcycle/roncomotos.h"
#include "game/online/Respawn.h"
#include "game/online/SessionNotice.h"
#include "game/online/ShowNames.h"
#include "game/online/SireneController.h"
#include "game/online/VortaRelay.h"
#include "game/online/Initialize.h"
#include "game/online/ServerPanelManager.h"
#include "game/online/porradadejogadoronli.h"
#include "game/online/NameSelect.h"
#include "game/online/laelekk.h"
#include "game/rider/Manobra.h"
#include "game/rider/aiaiacontrolador.h"
#include "game/online/pagaonline.h"
#include "game/online/persomagemrespaaw.h"
#include "game/online/SpawnInOrder.h"
#include "game/online/SirenLights.h"
#include "game/rider/duralperso.h"
#include "game/rider/fazacrobacias.h"
#include "game/rider/foiprochao2.h"
#include "game/rider/mlkcaido.h"
#include "game/garage/ModPiece.h"
#include "game/garage/Workshop.h"
#include "game/camera/FreeLookRig.h"
#include "game/rider/quenolcontrole.h"
#include "game/ui/DesktopControls.h"
#include "net/NetComponents.h"
#include "game/world/BotHuman.h"
#include "game/world/WalkerDetail.h"
#include "game/world/FarClipFog.h"
#include "game/world/awaypoint.h"
#include "game/world/colisaosom.h"
#include "game/world/objsoms.h"
#include "game/world/passos.h"
#include "game/ui/DebugOverlay.h"
#include "game/ui/MenuWidgets.h"
#include "game/ui/PanelView.h"
#include "game/ui/RidePause.h"
#include "game/ui/Settings.h"
#include "net/NetworkObject.h"

namespace moto {

// Covers the game's and the network layer's types only; the engine's must be added by the caller,
// as gameRegistry does. A new component needs its header included above and an add line below. The
// strings repeat the C++ names, for types and actions alike, but content knows a type by its
// string, so renaming a class is no reason to change the string.
void registerGameComponents(ComponentRegistry& r) {
  using namespace game;
  // The ride's joystick on a keyboard: A/D or the arrows steer, Space pulls the
  // stick down (the wheelie request); the gamepad's left stick does both.
  r.addWorldSetup([](World& w) {
    // The lambda captures nothing and gets its World as a parameter, so one registry can set up
    // several Worlds, each with its own axes and physics settings.
    Input& in = w.get<Input>();
    // The two key lists are the two ends of the axis: A or Left drives it one way, D or Right the
    // other. The gamepad axis feeds the same name, so code reading the stick need not ask which
    // device is in use.
    in.defineAxis("RideStickX", {{Key::A, Key::Left}, {Key::D, Key::Right}, GamepadAxis::LeftX, false});
    // The second key list is empty, so the keyboard can move this axis in one direction only; the
    // other direction takes the gamepad's stick.
    in.defineAxis("RideStickY", {{Key::Space}, {}, GamepadAxis::LeftY, true});
    // Wheels spin at up to 200 rad/s: four short Bullet steps per fixed step
    // keep the joints that hold them steady at top speed.
    w.get<PhysicsWorld>().setSubsteps(4);
    // A thrown rider's ragdoll (layer 9) starts inside the bike (layer 2) it
    // came off: they pass through each other instead of bursting apart.
    w.get<PhysicsWorld>().ignoreLayerCollision(9, 2);
    // F3 shows it in every scene.
    w.get<DebugOverlay>();
  });
  // Brings in the network layer's types as well, so a caller of this function need not register
  // them.
  net::registerNetComponents(r);
  // The ad SDK's systems hook into the frame start; the game lists them.
  r.addSystem<ads::AppStateEventNotifier>();
  // The four placements initialize this system in their start, and their loads ask its hasServer
  // first; without a server they log a line and request nothing.
  r.addSystem<ads::MobileAds>();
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
  // No header above is named after this class, nor after ChangeManobra, voandoparti, tiraosobjetos
  // or scriptdeanimacao below: they are declared in headers named for something else. Keep that in
  // mind before dropping an include that seems to have no user.
  r.add<ranguld>("ranguld");
  r.add<Manobra>("Manobra");
  r.add<fazacrobacias>("fazacrobacias");
  r.add<quenolcontrole>("quenolcontrole");
  r.add<ChangeManobra>("ChangeManobra");
  // The type argument matters as much as the string: names such as Join, SwitchCamera, UnlockMoto
  // and StartStopSirene appear below under more than one class, so it takes class and name
  // together to point to one method.
  r.addAction<ChangeManobra>("SetManobra", &ChangeManobra::SetManobra);
  r.add<voandoparti>("voandoparti");
  r.add<tiraosobjetos>("tiraosobjetos");
  r.add<scriptdeanimacao>("scriptdeanimacao");
  r.add<DesktopControls>("DesktopControls");
  r.addAction<DesktopControls>("ToggleHelp", &DesktopControls::ToggleHelp);
  r.addAction<DesktopControls>("Quit", &DesktopControls::Quit);
  r.addAction<DesktopControls>("SwitchCamera", &DesktopControls::SwitchCamera);
  r.addAction<DesktopControls>("ToggleSiren", &DesktopControls::ToggleSiren);
  r.addAction<DesktopControls>("ToggleTornel", &DesktopControls::ToggleTornel);
  r.addAction<DesktopControls>("LeaveRide", &DesktopControls::LeaveRide);
  // This action and the next belong to components added near the top of the list. Before removing
  // or renaming a class, search the whole table for it, since the actions of Banner, VortaRelay
  // and SelttMoto are also set apart from their add lines.
  r.addAction<giradirecao>("ChangeControllerMode", &giradirecao::ChangeControllerMode);
  r.addAction<mudancasfilmadora>("SwitchCamera", &mudancasfilmadora::SwitchCamera);
  r.add<laelekk>("laelekk");
  // Banner, Interstial and Rewarded are declared here by way of AdManager.h, which includes their
  // headers for its Ref fields.
  r.add<Banner>("Banner");
  r.add<Interstial>("Interstial");
  r.add<Rewarded>("Rewarded");
  r.add<LoadAd>("LoadAd");
  r.add<AdManager>("AdManager");
  r.add<cairads>("cairads");
  r.addAction<cairads>("RespawnPlayer", &cairads::RespawnPlayer);
  r.addAction<cairads>("zeraRespawn", &cairads::zeraRespawn);
  r.addAction<Banner>("LoadBannerAd", &Banner::LoadBannerAd);
  r.addAction<Banner>("DestroyBannerAd", &Banner::DestroyBannerAd);
  r.addAction<Interstial>("LoadInterstitialAd", &Interstial::LoadInterstitialAd);
  r.addAction<Interstial>("ShowInterstitialAd", &Interstial::ShowInterstitialAd);
  // Despite its name this is the action that gives the player the reward: it raises the select
  // event at once when offline, and otherwise keeps trying to show the held ad before raising it.
  // LoadRewardedAd, next, only fetches an ad for later, so a button bound to the wrong one of the
  // two shows nothing.
  r.addAction<Rewarded>("LoadAD", &Rewarded::LoadAD);
  r.addAction<Rewarded>("LoadRewardedAd", &Rewarded::LoadRewardedAd);
  // ShowRewardedAd reports whether an ad was shown; this wrapper drops that result, and neither of
  // them raises select.
  r.addAction<Rewarded>("ShowRewardedAdVoid", &Rewarded::ShowRewardedAdVoid);
  r.addAction<LoadAd>("LoadAppOpenAd", &LoadAd::LoadAppOpenAd);
  r.addAction<LoadAd>("ShowAppOpenAd", &LoadAd::ShowAppOpenAd);
  r.addAction<AdManager>("HideBanner", &AdManager::HideBanner);
  // Runs LoadBannerAd, which destroys the component's present banner before building another, so
  // repeated calls leave one banner and not a pile of them.
  r.addAction<AdManager>("ShowBanner", &AdManager::ShowBanner);
  r.addAction<AdManager>("ShowInterstitial", &AdManager::ShowInterstitial);
  // The string is also the name of a component class. As an action it calls LoadAD on the
  // component that RewardedST refers to.
  r.addAction<AdManager>("Rewarded", &AdManager::Rewarded);
  r.addAction<laelekk>("MessageSend", &laelekk::MessageSend);
  r.add<VortaRelay>("VortaRelay");
  r.add<Initialize>("Initialize");
  r.add<porradadejogadoronli>("porradadejogadoronli");
  r.addAction<porradadejogadoronli>("Refresh", &porradadejogadoronli::Refresh);
  r.addAction<porradadejogadoronli>("Continue", &porradadejogadoronli::Continue);
  r.addAction<porradadejogadoronli>("Host", &porradadejogadoronli::Host);
  r.addAction<porradadejogadoronli>("Join", &porradadejogadoronli::Join);
  r.add<ServerPanelManager>("ServerPanelManager");
  r.addAction<ServerPanelManager>("Join", &ServerPanelManager::Join);
  r.addAction<VortaRelay>("DestroyThis", &VortaRelay::DestroyThis);
  r.add<persomagemrespaaw>("persomagemrespaaw");
  r.add<SpawnInOrder>("SpawnInOrder");
  r.add<pagaonline>("pagaonline");
  r.add<ShowNames>("ShowNames");
  r.add<SessionNotice>("SessionNotice");
  r.addAction<SessionNotice>("Close", &SessionNotice::Close);
  r.add<Respawn>("Respawn");
  // cairads has an action with this same name, and voltargaragem has one called Respawn, like this
  // component. Check which class a button targets before changing one of them.
  r.addAction<Respawn>("RespawnPlayer", &Respawn::RespawnPlayer);
  r.add<scriptpartonl>("scriptpartonl");
  r.add<SireneController>("SireneController");
  r.addAction<SireneController>("StartStopSirene", &SireneController::StartStopSirene);
  r.add<tornel>("tornel");
  r.addAction<tornel>("StartStopSirene", &tornel::StartStopSirene);
  // A component like its neighbours, whatever the name suggests: it goes in through add, not
  // addSystem. The same holds for UIManager below.
  r.add<AudioSystem>("AudioSystem");
  r.add<SirenLights>("SirenLights");
  r.add<passos>("passos");
  r.add<BotHuman>("BotHuman");
  r.add<WalkerDetail>("WalkerDetail");
  r.add<awaypoint>("awaypoint");
  r.add<colisaosom>("colisaosom");
  r.add<objsoms>("objsoms");
  r.add<FarClipFog>("FarClipFog");

  // Start-up and consent.
  r.add<Loading>("Loading");
  // Ad requests are built from a stored preference whose key and default, kConsentKey and
  // kNoChoice, belong to this class, so changing either one there changes what the ad code reads.
  r.addAction<Loading>("OnUserClickAccept", &Loading::OnUserClickAccept);
  r.addAction<Loading>("OnUserClickCancel", &Loading::OnUserClickCancel);
  r.addAction<Loading>("OnUserClickPrivacyPolicy", &Loading::OnUserClickPrivacyPolicy);
  r.add<UIManager>("UIManager");
  r.addAction<UIManager>("ShowMenu", &UIManager::ShowMenu);
  r.addAction<UIManager>("HideMenu", &UIManager::HideMenu);
  r.addAction<UIManager>("OnUserClickAdsSettings", &UIManager::OnUserClickAdsSettings);

  // The menu's name, notice and quit.
  r.add<NameSelect>("NameSelect");
  r.addAction<NameSelect>("SaveName", &NameSelect::SaveName);
  r.add<Atualizar>("Atualizar");
  r.add<parodejaogar>("parodejaogar");
  r.addAction<parodejaogar>("SairDoJogo", &parodejaogar::SairDoJogo);

  // Bike selection.
  r.add<escolarveiculos>("escolarveiculos");
  r.addAction<escolarveiculos>("MoveIndex", &escolarveiculos::MoveIndex);
  r.addAction<escolarveiculos>("UnlockMoto", &escolarveiculos::UnlockMoto);
  r.addAction<escolarveiculos>("MotoSelect", &escolarveiculos::MotoSelect);
  r.addAction<escolarveiculos>("PlayGame", &escolarveiculos::PlayGame);
  r.add<Link>("Link");
  r.addAction<Link>("UnlockMoto", &Link::UnlockMoto);
  r.add<SelttMoto>("SelttMoto");
  r.add<PanelView>("PanelView");
  r.addAction<SelttMoto>("esquerda", &SelttMoto::esquerda);
  r.addAction<SelttMoto>("direita", &SelttMoto::direita);
  r.addAction<SelttMoto>("liberaidd", &SelttMoto::liberaidd);
  r.addAction<SelttMoto>("salvautimoid", &SelttMoto::salvautimoid);
  r.addAction<SelttMoto>("RideThisOne", &SelttMoto::RideThisOne);
  r.add<salvamotos>("salvamotos");
  r.addAction<salvamotos>("MENU", &salvamotos::MENU);
  r.add<BikeShowcase>("BikeShowcase");
  r.add<OfflineBikeSpawn>("OfflineBikeSpawn");

  // The workshop: pieces, paint and the screen.
  r.add<ModPiece>("ModPiece");
  r.add<dropaofici>("dropaofici");
  r.addAction<dropaofici>("SelectMaterial", &dropaofici::SelectMaterial);
  r.add<pintanaoficina>("pintanaoficina");
  r.addAction<pintanaoficina>("ChangeColorFalse", &pintanaoficina::ChangeColorFalse);
  r.add<mecanica>("mecanica");
  r.add<ascategorio>("ascategorio");
  r.add<modifica>("modifica");
  r.addAction<modifica>("EnterOficina", &modifica::EnterOficina);
  r.add<garagemnooff>("garagemnooff");
  r.add<categorias>("categorias");
  r.addAction<categorias>("GetPieces", &categorias::GetPieces);
  r.add<passapincel>("passapincel");
  r.addAction<passapincel>("SetPiece", &passapincel::SetPiece);
  r.add<coisasativa>("coisasativa");
  r.add<FreeLookRig>("FreeLookRig");

  // Settings.
  r.add<voltargaragem>("voltargaragem");
  r.addAction<voltargaragem>("SetVolume", &voltargaragem::SetVolume);
  r.addAction<voltargaragem>("high", &voltargaragem::high);
  r.addAction<voltargaragem>("Med", &voltargaragem::Med);
  r.addAction<voltargaragem>("low", &voltargaragem::low);
  r.addAction<voltargaragem>("SetMode", &voltargaragem::SetMode);
  r.addAction<voltargaragem>("SetShadows", &voltargaragem::SetShadows);
  r.addAction<voltargaragem>("Respawn", &voltargaragem::Respawn);
  r.addAction<voltargaragem>("GoToWorkshop", &voltargaragem::GoToWorkshop);
  r.addAction<voltargaragem>("NextLanguage", &voltargaragem::NextLanguage);
  r.add<slider244>("slider244");
  r.addAction<slider244>("OnRenderDistanceChanged", &slider244::OnRenderDistanceChanged);
  r.addAction<slider244>("SetRenderDistance", &slider244::SetRenderDistance);
  r.add<amd>("amd");
  r.addAction<amd>("joyti", &amd::joyti);
  r.addAction<amd>("setas", &amd::setas);
  r.add<RidePause>("RidePause");
  r.addAction<RidePause>("Pause", &RidePause::Pause);
  r.addAction<RidePause>("Resume", &RidePause::Resume);
  r.addAction<RidePause>("TogglePause", &RidePause::TogglePause);
  r.addAction<RidePause>("BackToMenu", &RidePause::BackToMenu);
  r.addAction<RidePause>("SwitchCamera", &RidePause::SwitchCamera);

  // Menu widgets.
  r.add<AbrirFechar>("AbrirFechar");
  r.addAction<AbrirFechar>("showIt", &AbrirFechar::showIt);
  r.addAction<AbrirFechar>("hideIt", &AbrirFechar::hideIt);
  r.add<botaocontrole>("botaocontrole");
  r.add<trocatoogl>("trocatoogl");
  r.addAction<trocatoogl>("Toggle", &trocatoogl::Toggle);
  r.add<Switch>("Switch");
  r.addAction<Switch>("SwitchState", &Switch::SwitchState);
  r.add<SwitchObjects>("SwitchObjects");
  // Here Switch is an action of SwitchObjects; the component called Switch is a separate class,
  // and its own action is SwitchState.
  r.addAction<SwitchObjects>("Switch", &SwitchObjects::Switch);
  r.add<TrocarCena>("TrocarCena");
  r.addAction<TrocarCena>("SwitchScene", &TrocarCena::SwitchScene);
  r.add<OpenLink>("OpenLink");
  r.addAction<OpenLink>("OpenURL", &OpenLink::OpenURL);
  r.add<testaocont>("testaocont");
  r.add<botaosom>("botaosom");
  r.addAction<botaosom>("PlayButtonPressSound", &botaosom::PlayButtonPressSound);
  r.addAction<botaosom>("PlayButtonReleaseSound", &botaosom::PlayButtonReleaseSound);
  r.add<desativasom>("desativasom");
}

// Callers share one object and receive it as const, so types cannot be added through the returned
// pointer once the registry is built.
std::shared_ptr<const ComponentRegistry> gameRegistry() {
  // The lambda runs on the first call only. C++ makes other threads that arrive meanwhile wait for
  // it, and if it throws, the next call starts over with a new registry.
  static const std::shared_ptr<const ComponentRegistry> registry = [] {
    // Held as non-const while the two functions below fill it; the return turns it into the const
    // pointer that is kept.
    auto r = std::make_shared<ComponentRegistry>();
    registerEngineComponents(*r);
    registerGameComponents(*r);
    return r;
  }();
  // Returns a copy of the pointer, not of the registry, so a holder keeps the registry alive by
  // itself.
  return registry;
}

}  // namespace moto
