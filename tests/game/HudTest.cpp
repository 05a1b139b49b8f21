// The small components around the cameras and the on-screen display: camera
// switch, camera target chooser, garage orbit by touch, speedometer,
// visibility follower and the turning sky.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "PoseFixture.h"
#include "RideFixture.h"
#include "TextRecorder.h"
#include "engine/audio/AudioEngine.h"
#include "engine/input/Input.h"
#include "engine/input/Screen.h"
#include "engine/render/Camera.h"
#include "engine/render/Material.h"
#include "engine/render/RenderSettings.h"
#include "engine/render/TextMesh.h"
#include "engine/ui/Button.h"
#include "engine/ui/InputField.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiSystem.h"
#include "engine/ui/UiPainter.h"
#include "engine/ui/Widget.h"
#include "game/ui/DebugOverlay.h"
#include "game/camera/AtivarVelo.h"
#include "game/camera/GarageOrbit.h"
#include "game/camera/VelocimetroDigital.h"
#include "game/camera/dagraocamera2.h"
#include "game/camera/mudancasfilmadora.h"
#include "game/camera/quantidadefps.h"
#include "game/camera/filmagens.h"
#include "game/online/SireneController.h"
#include "game/online/laelekk.h"
#include "game/ui/TextDisplay.h"

using namespace moto;
using namespace moto::game;
using ridetest::Ride;
namespace fs = std::filesystem;

// ------------------------------------------------------------ camera switch

TEST(CameraSwitch, SwitchingTwiceRestoresTheChaseCameraAndTheHelmet) {
  // The ride starts in the default scene, with the bike's camera switcher holding the chase
  // camera, the helmet camera and the rider's helmet. All three are asserted first because the
  // lines below dereference them.
  Ride r;
  auto* sw = r.w().find("Bike0/Canvas CAMERA")->getComponent<mudancasfilmadora>();
  ASSERT_TRUE(sw->camera1 && sw->camera2 && sw->capacete);
  GameObject& chase = sw->camera1->gameObject();
  GameObject& helmetCam = sw->camera2->gameObject();
  EXPECT_EQ(chase.name(), "Main Camera") << "camera 1 defaults to the main camera";
  // Reads the three objects' own active flags together, in the order chase camera, helmet camera,
  // helmet. One comparison then catches a switch that turns on one camera but forgets to turn off
  // the other, or leaves the helmet as it was.
  auto state = [&] { return std::tuple(chase.activeSelf(), helmetCam.activeSelf(), sw->capacete->activeSelf()); };
  EXPECT_EQ(state(), std::tuple(true, false, true));
  sw->SwitchCamera();
  r.run(0.1f);
  EXPECT_FALSE(sw->isCamera1Active);
  EXPECT_EQ(state(), std::tuple(false, true, false)) << "helmet view: no helmet in the way";
  sw->SwitchCamera();
  r.run(0.1f);
  EXPECT_TRUE(sw->isCamera1Active);
  EXPECT_EQ(state(), std::tuple(true, false, true));
}

// On a wheelie the expected pitch is the bike's angle less 20, plus the resting offset of 10: 25
// gives 15, 40 gives 30 and 60 gives 50. With both wheels down the formula does not apply and the
// offset stands alone, so 0 gives 10 and not -10.
TEST(CameraSwitch, OnAWheelieTheHelmetCameraPitchesToTheWheelieAngleLessTwentyPlusTheOffset) {
  // The bike stood on its rear wheel at known pitches; the scene's resting
  // offset is 10 degrees.
  struct Case {
    float noseUp, cameraPitch;
  } cases[] = {{0, 10}, {25, 15}, {40, 30}, {60, 50}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.noseUp);
    // A new ride for each case, so the camera eases from its resting pitch and neither the pose
    // nor the wheelie state of the case before can carry over.
    Ride r;
    auto* sw = r.w().find("Bike0/Canvas CAMERA")->getComponent<mudancasfilmadora>();
    ASSERT_FLOAT_EQ(sw->cameraOffWheelieOffset.x, 10);
    posetest::holdStill(*r.bike());
    posetest::poseOnRearWheel(*r.bike(), c.noseUp);
    // At 5 per second the distance left after 3 s is about e^-15 of what it was, far below the 0.1
    // degree allowed further down. A much shorter run would measure the easing instead of the
    // angle it ends at.
    r.run(3);  // the camera eases in at 5 per second
    EXPECT_EQ(r.bike()->isOnWheelie, c.noseUp > 0);
    EXPECT_NEAR(wrapAngle180(sw->camera2->transform().localEulerAngles().x), c.cameraPitch, 0.1f);
  }
}

// ------------------------------------------------------------ target chooser

TEST(CameraTarget, FollowsTheBikesRootOrAnActiveExternalCharacterOnly) {
  Ride r;
  GameObject* camObj = r.w().find("Main Camera");
  auto* chooser = camObj->getComponent<quantidadefps>();
  auto* follow = camObj->getComponent<filmagens>();
  GameObject* bike = r.w().find("Bike0");
  // The target is set to a child of the bike on purpose: the camera must end up on the bike
  // itself, which shows that the chooser climbs to the top of the hierarchy.
  chooser->target = r.w().find("Bike0/Rider");
  r.run(0.05f);
  EXPECT_EQ(follow->target.get(), bike) << "the root of the target's hierarchy";

  GameObject* walker = r.w().createObject("Walker");
  GameObject* elsewhere = r.w().createObject("Elsewhere");
  walker->setActive(false);
  chooser->externalCharacter = walker;
  // An unrelated object serves as a marker. If the chooser wrote anything while the character is
  // inactive, be it the walker or the bike, the marker would be gone after the run.
  follow->target = elsewhere;
  r.run(0.05f);
  EXPECT_EQ(follow->target.get(), elsewhere) << "an inactive character changes nothing";
  walker->setActive(true);
  r.run(0.05f);
  EXPECT_EQ(follow->target.get(), walker);
  // Clearing the character hands the choice back to the chooser's own target, which is still the
  // rider, so the camera returns to the bike without being told again.
  chooser->externalCharacter = nullptr;
  r.run(0.05f);
  EXPECT_EQ(follow->target.get(), bike);
}

// ------------------------------------------------------------ garage orbit

TEST(GarageOrbit, DragsInTheMiddleThirdTurnTheOrbitAndTheFirstTouchOnlyRecords) {
  Ride r{"Empty"};
  // With exactly one physics step a frame, each touch position is seen once. A frame with no step
  // would miss a move, and one with two would see a second move of zero length.
  r.dt = 0.02f;  // one physics step a frame
  // A start value that no drag below produces, so an untouched heading can be told from one that
  // was set to zero.
  float heading = 123;
  r.w().get<game::GarageOrbit>().horizontalAxis = &heading;
  r.w().createObject("Garage")->addComponent<dagraocamera2>();
  Input& in = r.w().get<Input>();
  // Moves finger 0 to a new x at a fixed height and plays a single frame, so each call is one drag
  // sample.
  auto step = [&](float x) {
    in.touchMoved(0, {x, 300});
    r.run(r.dt);
  };
  // 1280 px wide: the middle third is 426..852 (a third in whole pixels).
  in.touchBegan(0, {600, 300});
  r.run(r.dt);
  EXPECT_EQ(heading, 123) << "the first touch only records";
  // 600 to 650 is 50 px, at 0.3 degrees a pixel 15. The heading is set to the frame's own drag and
  // not added up: the next accepted move gives 9, not 24.
  step(650);
  EXPECT_FLOAT_EQ(heading, 15);
  step(300);  // into the left third: frozen
  EXPECT_FLOAT_EQ(heading, 15);
  step(320);
  EXPECT_FLOAT_EQ(heading, 15);
  // The last point inside was 650, so the drag is 30 px and the heading 9. Had the recorded point
  // followed the finger out to 320, the view would jump by 360 px, or 108 degrees.
  step(680);  // back: measured from the last point inside
  EXPECT_FLOAT_EQ(heading, 9);
  step(426.5f);
  EXPECT_FLOAT_EQ(heading, (426.5f - 680) * 0.3f) << "the edge pixel column is inside";
  // Taken as a drag, this would be 426 px and turn the heading to 127.8. It must stay at -76.05,
  // the value from the move before.
  step(852.5f);
  EXPECT_FLOAT_EQ(heading, (426.5f - 680) * 0.3f) << "past two thirds is outside";

  // The frame played with no finger down is what forgets the recorded point. Without that, the new
  // touch at 800 would be measured from 426.5 and swing the view by about 112 degrees.
  in.touchEnded(0, {852.5f, 300});
  r.run(r.dt);
  in.touchBegan(1, {800, 300});
  r.run(r.dt);
  EXPECT_FLOAT_EQ(heading, (426.5f - 680) * 0.3f) << "a new touch after none only records";
  in.touchMoved(1, {810, 300});
  r.run(r.dt);
  // From 800 to 810 is 10 px, so 3 degrees: the second finger is measured from its own first
  // point.
  EXPECT_FLOAT_EQ(heading, 3);
}

// ------------------------------------------------------------ speedometer

TEST(Speedometer, ShowsWholeKilometresPerHourHalvesToEvenAndTheExitOnlyNearlyStopped) {
  Ride r{"Empty"};
  GameObject* body = r.w().createObject("Body");
  auto* rb = body->addComponent<Rigidbody>();
  // No gravity and no drag, so the velocity set for each case is still the one shown after the
  // frame's physics.
  rb->setUseGravity(false);
  rb->setDrag(0);
  GameObject* reading = r.w().createObject("Reading");
  reading->addComponent<TextMesh>();
  GameObject* exit = r.w().createObject("Exit");
  auto* speedo = r.w().createObject("HUD")->addComponent<VelocimetroDigital>();
  speedo->rb = rb;
  speedo->textoVelocidade = reading;
  speedo->SAIR = exit;
  // The exit goes by the speed itself and not by the figure shown: 2.5 m/s is 9 km/h and 2.6 m/s
  // is 9.36, both read "9", but only the first still offers the exit. The two halves tell rounding
  // to even from rounding up: 12.5 gives 12 and 13.5 gives 14, where rounding up would give 13 and
  // 14.
  struct Case {
    float metresPerSecond;
    const char* shown;
    bool exitShown;
  } cases[] = {
      {0, "0", true},          {2.5f, "9", true},         {2.6f, "9", false},
      {12.5f / 3.6f, "12", false}, {13.5f / 3.6f, "14", false}, {30, "108", false},
  };
  for (auto& c : cases) {
    rb->setVelocity({0, 0, c.metresPerSecond});
    r.run(1.0f / 60);
    EXPECT_EQ(displayedText(reading), c.shown) << c.metresPerSecond << " m/s";
    EXPECT_EQ(exit->activeSelf(), c.exitShown) << c.metresPerSecond << " m/s";
  }
}

TEST(Speedometer, OnTheTrackItReadsTheRidersBike) {
  // The reading against the distance the bike covers in the next tenth of a
  // second, on the throttle at about 40 km/h (its speed changes little).
  Ride r;
  // Four seconds at 60 frames a second, to bring the bike up to speed and let it settle before
  // anything is measured.
  for (int i = 0; i < 240; ++i) r.cruiseFrame(40);
  GameObject* reading = r.w().find("HUD/Speedometer/Reading");
  const int shown = std::stoi(displayedText(reading));
  const Vector3 from = r.bike()->transform().position();
  for (int i = 0; i < 6; ++i) r.cruiseFrame(40);
  // Six frames are 0.1 s, so distance over 0.1 is metres a second and times 3.6 is km/h. The 2.5
  // km/h allowed below covers the rounding of the reading and the small change of speed within the
  // window.
  const float kmh = Vector3::distance(from, r.bike()->transform().position()) / 0.1f * 3.6f;
  // Guards the comparison after it: a bike that never moved would read 0 and cover no distance,
  // and the two would agree.
  EXPECT_GT(shown, 30);
  EXPECT_NEAR(shown, kmh, 2.5f);
  EXPECT_FALSE(r.w().find("HUD")->transform().find("Exit")->gameObject().activeSelf());
}

// ------------------------------------------------------------ leaving the ride

TEST(ExitButton, WithoutAMenuItSaysQuitAndQuits) {
  // The process id in the name keeps test programs running at the same time out of each other's
  // folders.
  const fs::path dir = fs::temp_directory_path() / ("moto-quit-" + std::to_string(::getpid()));
  fs::create_directories(dir / "scenes");
  // The scene list holds the ride alone, so there is no menu to go back to. The button is written
  // as "MENU" in the scene, so the "QUIT" checked below can only have been put there at run time.
  std::ofstream(dir / "scenes" / "list.json") << R"(["Ride"])";
  std::ofstream(dir / "scenes" / "Ride.json") << R"({"objects": [{"name": "HUD", "components": [
      {"type": "Canvas"}, {"type": "DesktopControls", "exitButton": "HUD/Exit"}],
    "children": [{"name": "Exit", "components": [{"type": "RectTransform", "sizeDelta": [120, 56]},
      {"type": "Button", "text": "MENU",
       "onClick": [{"target": "HUD", "component": "DesktopControls", "method": "LeaveRide"}]}]}]}]})";
  WorldOptions o = ridetest::gameWorldOptions();
  o.contentDir = dir.string();
  {
    // The world lives in a block of its own, so it is gone before its content folder is deleted.
    World w(o);
    ASSERT_TRUE(w.loadSceneNow("Ride"));
    w.frame(1.0f / 60);
    EXPECT_EQ(w.find("HUD/Exit")->getComponent<Button>()->text, "QUIT");
    // The click is played as input instead of calling LeaveRide directly, so the button's onClick
    // entry in the scene file is tested along with it.
    auto parsed = parseInputScript("0 click HUD/Exit\n", "t");
    ScriptPlayer player(w, parsed.events);
    for (int i = 0; i < 3; ++i) w.frame(1.0f / 60);
    EXPECT_TRUE(w.quitRequested());
  }
  fs::remove_all(dir);
}

TEST(ExitButton, WithAMenuItSaysMenuAndGoesThereAsEscapeDoes) {
  const fs::path dir = fs::temp_directory_path() / ("moto-exit-" + std::to_string(::getpid()));
  fs::create_directories(dir / "scenes");
  // The stream is a temporary that closes at the end of the statement, so each file is complete on
  // disk before a world reads it.
  auto write = [&](const char* name, const char* text) { std::ofstream(dir / "scenes" / name) << text; };
  write("list.json", R"(["Ride", "Menu"])");
  write("Menu.json", R"({"objects": [{"name": "Title"}]})");
  // The same scene as in the test without a menu, but the button starts as "QUIT", the wrong word
  // for this case, so again the label has to be changed by the running game.
  write("Ride.json", R"({"objects": [{"name": "HUD", "components": [
      {"type": "Canvas"}, {"type": "DesktopControls", "exitButton": "HUD/Exit"}],
    "children": [{"name": "Exit", "components": [{"type": "RectTransform", "sizeDelta": [120, 56]},
      {"type": "Button", "text": "QUIT",
       "onClick": [{"target": "HUD", "component": "DesktopControls", "method": "LeaveRide"}]}]}]}]})");
  // Both ways out run against a fresh world, since the first one leaves the ride and there would
  // be no button or HUD left for the second.
  for (const char* how : {"0 click HUD/Exit\n", "0 keydown Escape\n"}) {
    SCOPED_TRACE(how);
    WorldOptions o = ridetest::gameWorldOptions();
    o.contentDir = dir.string();
    World w(o);
    ASSERT_TRUE(w.loadSceneNow("Ride"));
    w.frame(1.0f / 60);
    EXPECT_EQ(w.find("HUD/Exit")->getComponent<Button>()->text, "MENU");
    auto parsed = parseInputScript(how, "t");
    ScriptPlayer player(w, parsed.events);
    // The scene change needs some frames to take effect. Afterwards the menu's object must exist
    // and the ride's HUD must be gone, which rules out a menu loaded on top of the ride.
    for (int i = 0; i < 5; ++i) w.frame(1.0f / 60);
    EXPECT_FALSE(w.quitRequested());
    EXPECT_NE(w.find("Title"), nullptr) << "in the menu";
    EXPECT_EQ(w.find("HUD"), nullptr);
  }
  fs::remove_all(dir);
}

// ------------------------------------------------------------ visibility follower and sky

TEST(VisibilityFollower, FollowsTheSourcesOwnFlagWhateverItsParents) {
  Ride r{"Empty"};
  GameObject* panel = r.w().createObject("Panel");
  GameObject* source = r.w().createObject("Source", panel);
  GameObject* follower = r.w().createObject("Follower");
  // The rule sits on an object outside the panel, so hiding the panel does not stop the rule as
  // well.
  auto* f = r.w().createObject("Rule")->addComponent<AtivarVelo>();
  f->objetoAtivador = source;
  f->objetoAtivado = follower;
  // This hides the source on screen but leaves its own flag set. A follower that looked at
  // visibility in the hierarchy would turn off here.
  panel->setActive(false);
  r.run(0.05f);
  EXPECT_TRUE(follower->activeSelf()) << "the source is set active, though hidden with its panel";
  source->setActive(false);
  r.run(0.05f);
  EXPECT_FALSE(follower->activeSelf());
}

TEST(Sky, ItTurnsHalfADegreeASecondFromTheStart) {
  Ride r;  // a few frames of 1/60 s played, until the bike is there
  auto& sky = r.w().get<RenderSettings>().skybox;
  ASSERT_TRUE(sky);
  // The fixture has already played some frames, and the sky has turned during them: 6 frames, for
  // example, would be 0.05 degrees. Counting them checks that the turn begins with the first
  // frame.
  const float start = 0.5f * static_cast<float>(r.framesPlayed) / 60;
  // The -1 is returned if the material has no such property, so a missing rotation fails instead
  // of passing as zero.
  EXPECT_NEAR(sky->getFloat("_Rotation", -1), start, 1e-5f);
  r.run(2);
  EXPECT_NEAR(sky->getFloat("_Rotation", -1), start + 1.0f, 1e-4f);
  r.run(4);
  EXPECT_NEAR(sky->getFloat("_Rotation", -1), start + 3.0f, 1e-4f);
}

// Hiding the chase camera (and its listener) for the helmet view must not leave
// the ears behind: the helmet camera carries a listener of its own.
TEST(CameraSwitch, TheHelmetViewStillHearsTheBikeFromTheBike) {
  Ride r;
  auto* sw = r.w().find("Bike0/Canvas CAMERA")->getComponent<mudancasfilmadora>();
  sw->SwitchCamera();
  // Four seconds of throttle take the bike well away from its start, so a listener left standing
  // there would be more than 3 m off.
  r.script("0 down Forward\n");
  r.run(4);
  const Vector3 ear = r.w().get<AudioEngine>().listenerPosition();
  EXPECT_LT(Vector3::distance(ear, r.bike()->transform().position()), 3);
}

// ------------------------------------------------------------ layout

TEST(HudLayout, OnEveryScreenShapeTheControlsStayOnScreenAndApart) {
  struct Size {
    int w, h;
  } sizes[] = {{1280, 720}, {800, 600}, {640, 480}, {2340, 1080}, {2400, 1080}, {2520, 1080}, {1170, 540}, {3840, 2160}};
  for (auto& s : sizes) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    // The screen size is set in an empty scene before the track is loaded, so the HUD is built for
    // that size from the start and not resized afterwards.
    Ride r{"Empty"};
    r.w().get<Screen>().width = s.w;
    r.w().get<Screen>().height = s.h;
    r.w().loadSceneNow("TestTrack");
    r.run(1.0f / 60);
    std::map<std::string, ScreenRect> at;
    // Rectangles are filed under the object's name alone, so the names checked below have to be
    // unique in the HUD: a second widget of the same name would replace the first.
    for (auto& p : r.w().get<UiSystem>().layout())
      if (p.widget) at[p.widget->gameObject().name()] = p.rect;
    // The chat's field and SEND among them: a taller phone's canvas is
    // shorter, and the chat must not sit on SMOKE and CUT.
    const char* controls[] = {"Forward", "Backward", "Wheelie1", "CameraSwitch", "HelpButton", "Exit",
                              "Speedometer", "Smoke", "Corte", "Message", "Send"};
    for (const char* name : controls) {
      // Must come before the lookup: indexing the map with a missing name would add an empty
      // rectangle, and an empty one overlaps nothing.
      ASSERT_TRUE(at.count(name)) << name;
      const ScreenRect& q = at[name];
      EXPECT_GE(q.x, 0) << name;
      EXPECT_GE(q.y, 0) << name;
      EXPECT_LE(q.x + q.width, s.w) << name;
      EXPECT_LE(q.y + q.height, s.h) << name;
      // The limit is 3% of the shorter side, 21.6 px at 1280x720 and 32.4 px at 2340x1080.
      EXPECT_GT(q.width, 0.03f * std::min(s.w, s.h)) << name << " big enough to hit";
    }
    // Comparing the names as strings takes each pair once and never a control with itself, which
    // would always overlap. The 11 controls make 55 pairs.
    for (const char* a : controls)
      for (const char* b : controls)
        if (std::string(a) < b) {
          EXPECT_TRUE(at[a].intersect(at[b]).empty()) << a << " overlaps " << b;
        }
    // The joystick's area on the left leaves the right-hand buttons alone.
    ASSERT_TRUE(at.count("Joystick"));
    for (const char* name : {"Forward", "Backward", "Wheelie1"})
      EXPECT_TRUE(at["Joystick"].intersect(at[name]).empty()) << name;
  }
}

// The chat log keeps out of the ride: nothing of it shows until a line comes;
// a line shows, then fades; typing shows the whole log on its box, and out of
// typing nothing of the log takes a press, so a drag over it still looks round.
TEST(ChatPanel, ShowsOnlyNewLinesWhichFadeAndTheWholeLogWhileTyping) {
  for (const char* scene : {"TestTrack", "JogoCena"}) {
    SCOPED_TRACE(scene);
    Ride r(scene);
    auto* chat = r.w().find("HUD/Chat")->getComponent<laelekk>();
    ASSERT_TRUE(chat && chat->scroll && chat->message);
    GameObject* log = chat->scroll.get();
    auto* field = chat->message->getComponent<InputField>();
    r.run(0.5f);
    EXPECT_FALSE(log->activeInHierarchy()) << "an empty log shows no box";
    field->activate();
    r.run(0.1f);
    EXPECT_FALSE(log->activeInHierarchy()) << "typing with nothing said yet";
    field->deactivate();

    // The field is closed again first, so what shows from here on is due to the new line and not
    // to typing.
    chat->MessageAppend("Ana: hi");
    r.run(1);
    ASSERT_TRUE(log->activeInHierarchy());
    auto* view = log->getComponent<ScrollView>();
    EXPECT_EQ(view->backgroundColor.a, 0) << "a new line shows on its strip, not on the log's box";
    Text* line = log->getComponentInChildren<Text>();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->color.a, 1);
    // Kept for later: the same point is probed again while typing, when it must hit the log
    // instead of passing through.
    const ScreenRect at = view->screenRect();
    EXPECT_EQ(r.w().get<UiSystem>().widgetAt({at.x + at.width / 2, at.y + at.height / 2}), nullptr)
        << "the shown line takes no press";

    // One second of the line's life has already been played, hence the -1. That puts it halfway
    // through its fade, near alpha 0.5, and the wide bounds leave room for the frame it falls on.
    r.run(chat->lineSeconds + chat->fadeSeconds / 2 - 1);
    EXPECT_GT(line->color.a, 0.2f);
    EXPECT_LT(line->color.a, 0.8f) << "fading";
    // Another whole fade time from the halfway point ends half a fade past the end, so the log
    // must be hidden by now.
    r.run(chat->fadeSeconds);
    EXPECT_FALSE(log->activeInHierarchy()) << "faded out";

    field->activate();
    r.run(0.1f);
    ASSERT_TRUE(log->activeInHierarchy()) << "typing shows the log";
    // The same line that had faded out is back at full strength: fading hides a line but does not
    // remove it from the log.
    EXPECT_EQ(line->color.a, 1);
    EXPECT_GT(view->backgroundColor.a, 0) << "on its box";
    EXPECT_EQ(r.w().get<UiSystem>().widgetAt({at.x + at.width / 2, at.y + at.height / 2}), view) << "scrollable";
    field->deactivate();
    // The line's time was over before typing began, so closing the field hides the log at once and
    // does not start a new fade.
    r.run(0.1f);
    EXPECT_FALSE(log->activeInHierarchy());
  }
}

// Every ride's HUD has the throttle sounds' CUT; a siren button shows only on
// a bike that carries that siren, and it switches it.
TEST(SirenButtons, EachShowsOnlyOnABikeThatCarriesItsSiren) {
  for (const char* scene : {"TestTrack", "JogoCena", "City", "CenaPlay"})
    for (int bike = 0; bike < 4; ++bike) {
      SCOPED_TRACE(std::string(scene) + " bike " + std::to_string(bike));
      Ride r(scene, bike);
      ASSERT_TRUE(r.bike());
      r.run(0.1f);
      ASSERT_TRUE(r.w().find("HUD/Corte"));
      auto* audio = r.bike()->gameObject().getComponentInChildren<AudioSystem>();
      ASSERT_TRUE(audio) << "every bike has the throttle sounds";
      EXPECT_TRUE(audio->corteBtn) << "found the HUD's cut button";
      auto* siren = r.bike()->gameObject().getComponentInChildren<SireneController>();
      auto* yelp = r.bike()->gameObject().getComponentInChildren<tornel>();
      // The city rides the first bike whatever was chosen.
      const std::string name = r.bike()->gameObject().templateName();
      // The first and the last bike carry the siren, and only the last carries the second one. The
      // buttons below are compared with what the bike really has, so scene and bike cannot drift
      // apart.
      EXPECT_EQ(siren != nullptr, name == "Bike0" || name == "Bike3");
      EXPECT_EQ(yelp != nullptr, name == "Bike3");
      EXPECT_EQ(r.w().find("HUD/SirenButton") != nullptr, siren != nullptr);
      EXPECT_EQ(r.w().find("HUD/TornelButton") != nullptr, yelp != nullptr);
      // Only Bike3 gets past this, as it alone carries both. Both buttons are then pressed, and
      // both sirens must be on together: switching one on does not switch the other off.
      if (!siren || !yelp) continue;
      r.w().find("HUD/SirenButton")->getComponent<Button>()->onClick.invoke(r.w());
      r.w().find("HUD/TornelButton")->getComponent<Button>()->onClick.invoke(r.w());
      r.run(0.1f);
      EXPECT_TRUE(siren->isSireneActive.value());
      EXPECT_TRUE(yelp->isSireneActive.value());
    }
}

using moto::test::TextRecorder;

TEST(DebugOverlay, F3ShowsTheRidesFiguresOverTheInterfaceAndF3AgainHidesThem) {
  Ride ride;
  World& w = ride.w();
  // One F3 press, with the key down during a single paint and up again afterwards. No world frame
  // runs in between, so the overlay has to notice the key while the interface is painted. The
  // texts drawn by that paint are returned.
  auto press = [&] {
    w.get<Input>().setKey(Key::F3, true);
    TextRecorder shown;
    w.get<UiSystem>().paint(shown);
    w.get<Input>().setKey(Key::F3, false);
    return shown;
  };
  TextRecorder before;
  w.get<UiSystem>().paint(before);
  EXPECT_FALSE(before.says("frame ")) << "hidden until asked for";
  EXPECT_FALSE(w.profiling()) << "no frame is measured while it is hidden";

  press();
  ASSERT_TRUE(w.get<DebugOverlay>().visible());
  EXPECT_TRUE(w.profiling());
  ride.script("0 down Forward\n");
  // Figures are gathered only while the overlay is visible, so some frames have to be played after
  // it opens before there are times to show.
  ride.run(0.5f);
  TextRecorder on;
  w.get<UiSystem>().paint(on);
  EXPECT_TRUE(on.says("frame ")) << ::testing::PrintToString(on.texts);
  EXPECT_TRUE(on.says("PhysicsStep")) << "the phases that took the time";
  EXPECT_TRUE(on.says("network: host, 1 player,")) << "offline rides host their own session";
  EXPECT_TRUE(on.says("services: not configured"));
  std::string physics;
  // Picks out the line that begins with "physics:", as the body count is in the same text and has
  // to be checked there.
  for (auto& t : on.texts)
    if (t.rfind("physics:", 0) == 0) physics = t;
  ASSERT_FALSE(physics.empty());
  EXPECT_EQ(physics.find("physics: 0 bodies"), std::string::npos) << physics << ": the bike's bodies count";
  EXPECT_GT(w.lastFrameProfile().total, 0);
  EXPECT_GT(w.lastFrameProfile().phase[static_cast<size_t>(Phase::PhysicsStep)], 0);

  // The paint that sees the second press must already leave the overlay out, so the switch happens
  // before the drawing and not a frame later.
  TextRecorder off = press();
  EXPECT_FALSE(off.says("frame ")) << "F3 again hides it";
  EXPECT_FALSE(w.profiling());
}
