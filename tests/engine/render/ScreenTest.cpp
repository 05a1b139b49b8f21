// The renderer and the window under a real display (Xvfb in CI, through
// with-display.sh). Each test skips when no window can be opened.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstdlib>
#include <set>
#include <filesystem>

#include "engine/input/Input.h"
#include "engine/input/Screen.h"
#include "engine/platform/Window.h"
#include "engine/render/Camera.h"
#include "engine/render/Light.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/ParticleSystem.h"
#include "engine/render/QualitySettings.h"
#include "engine/render/RenderSettings.h"
#include "engine/render/Renderer.h"
#include "engine/render/TextMesh.h"
#include "engine/scene/World.h"
#include "tests/engine/platform/WindowFixture.h"

using namespace moto;
using moto::test::Shot;

namespace {

// Draws small scenes in a real window and judges them by the pixels read back, and sends SDL
// events through the same window to see what Input, Screen and the World make of them. The
// fixture's helpers place a camera, objects and a sun; shot() then runs one frame and returns its
// picture, and worldToScreenPoint() tells which pixel to look at. Changes and pushed events take
// effect when a later frame runs. The last two tests open windows of their own, one with OpenGL ES
// and one with a small size limit.
float luminance(const Color& c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }

// The base class opens a 320 by 240 window in SetUp and skips the test when it can't, so the
// helpers can rely on world being there.
struct OnScreen : test::WindowFixture {
  OnScreen() : WindowFixture("motogame render test") {}

  Camera* camera(const Vector3& at, const Vector3& lookAt) {
    GameObject* g = world->createObject("Camera");
    g->setTag("MainCamera");
    g->transform().setPosition(at);
    // The position has to be set first, as the direction to the target depends on it.
    g->transform().lookAt(lookAt);
    return g->addComponent<Camera>();
  }
  MeshRenderer* object(const char* mesh, const Vector3& at, std::shared_ptr<Material> m) {
    // The object is named after its mesh text, so a test can find it again as "Box(30)".
    GameObject* g = world->createObject(mesh);
    g->transform().setPosition(at);
    auto* r = g->addComponent<MeshRenderer>();
    std::string error;
    // The error text isn't looked at: a misspelt mesh name leaves the renderer with a null mesh.
    r->mesh = Mesh::builtIn(mesh, error);
    r->setSharedMaterial(std::move(m));
    return r;
  }
  // The first angle tips the light downwards from the horizon, the second turns its heading: {45,
  // 90, 0} shines down and towards +x.
  Light* sun(const Vector3& euler) {
    GameObject* g = world->createObject("Sun");
    g->transform().setEulerAngles(euler);
    return g->addComponent<Light>();
  }
};

}  // namespace

TEST_F(OnScreen, AFullSceneIsDrawnAndSavedAsPng) {
  world->get<RenderSettings>().skybox = Material::sky();
  world->get<RenderSettings>().fog = true;
  world->get<RenderSettings>().fogDensity = 0.01f;
  sun({40, 30, 0});
  Camera* cam = camera({0, 2, -8}, {0, 1, 0});
  object("Plane(60)", {0, 0, 0}, Material::lit({0.35f, 0.55f, 0.3f}));
  object("Box", {0, 0.5f, 0}, Material::lit({0.8f, 0.2f, 0.1f}));
  object("Sphere", {2, 0.5f, 1}, Material::lit({0.2f, 0.3f, 0.9f}));
  object("Wheel", {-2, 0.33f, 0}, Material::lit({0.1f, 0.1f, 0.1f}));
  Shot img = shot();
  ASSERT_EQ(img.w, 320);
  ASSERT_EQ(img.h, 240);
  // Not blank: sky above, ground below, objects in between, many colours.
  Color sky = img.at(160, 10), ground = img.at(160, 230), box = img.at(cam->worldToScreenPoint({0, 0.6f, -0.5f}));
  EXPECT_GT(sky.b, sky.r);
  EXPECT_GT(ground.g, ground.b);
  EXPECT_GT(box.r, box.g * 1.5f);
  std::set<uint32_t> colours;
  // Packs red, green and blue into one number per pixel; alpha is left out.
  for (size_t i = 0; i < img.px.size(); i += 4) colours.insert(img.px[i] << 16 | img.px[i + 1] << 8 | img.px[i + 2]);
  EXPECT_GT(colours.size(), 200u);
  EXPECT_GT(world->get<Renderer>().stats().gpuFrames, 0);
  EXPECT_GT(world->get<Renderer>().stats().drawCalls, 3);

  // The process id keeps test runs going on at the same time from writing the same file.
  auto path = std::filesystem::temp_directory_path() / ("moto-shot-" + std::to_string(::getpid()) + ".png");
  std::string error;
  // No frame has run since shot(), so the file and img must hold the same picture.
  ASSERT_TRUE(window->saveScreenshot(path.string(), error)) << error;
  int w = 0, h = 0, n = 0;
  // The 4 asks for RGBA whatever the file stores, so its bytes line up with those of img.px.
  unsigned char* png = stbi_load(path.string().c_str(), &w, &h, &n, 4);
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  // The file holds what was shown (top row first).
  EXPECT_EQ(png[0], img.px[0]);
  // The green byte in the middle of the bottom row: (239 * 320 + 160) * 4 + 1 = 306561. Together
  // with the top left pixel it would show an image saved upside down.
  EXPECT_EQ(png[(239 * 320 + 160) * 4 + 1], img.px[(239 * 320 + 160) * 4 + 1]);
  stbi_image_free(png);
  std::filesystem::remove(path);
  EXPECT_EQ(errors(), "");
}

TEST_F(OnScreen, ALitBoxShadowsThePlaneOnlyWithShadowsOn) {
  // Looking straight down; the sun shines down and towards +x, so the box's
  // shadow falls beside it.
  Camera* cam = camera({0, 12, 0}, {0, 0, 0});
  // Looking straight down, lookAt leaves open how the camera is rolled. These angles settle it: +x
  // is right on the screen and +z is up.
  cam->transform().setEulerAngles({90, 0, 0});
  Light* light = sun({45, 90, 0});
  object("Plane(30)", {0, 0, 0}, Material::lit({0.8f, 0.8f, 0.8f}));
  object("Box", {0, 1.5f, 0}, Material::lit({0.8f, 0.2f, 0.2f}));
  // At 45 degrees a point 1.5 above the plane casts its shadow 1.5 to the side, so the box's
  // centre lands here. Seen from above the box hides the plane only to about x = 0.6, so this spot
  // stays visible.
  const Vector3 shadowSpot = cam->worldToScreenPoint({1.5f, 0, 0});
  // On the side the light comes from, clear of box and shadow.
  const Vector3 litSpot = cam->worldToScreenPoint({-3.5f, 0, 2});

  struct Case {
    const char* what;
    bool qualityShadows;
    LightShadows light;
    bool shadowed;
  };
  // A shadow needs both the quality switch and the light's own setting; turning off either one
  // must remove it.
  const Case cases[] = {
      {"soft shadows", true, LightShadows::Soft, true},
      {"hard shadows", true, LightShadows::Hard, true},
      {"the light casts none", true, LightShadows::None, false},
      {"shadows switched off", false, LightShadows::Soft, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    world->get<QualitySettings>().setShadows(c.qualityShadows);
    light->shadows = c.light;
    Shot img = shot();
    // The two spots are on the same plane and in the same picture, so comparing them needs no
    // fixed brightness.
    float shade = luminance(img.at(shadowSpot)), lit = luminance(img.at(litSpot));
    if (c.shadowed) EXPECT_LT(shade, lit * 0.75f) << shade << " vs " << lit;
    else EXPECT_NEAR(shade, lit, lit * 0.08f);
  }
  // Every quality level draws the shadow.
  world->get<QualitySettings>().setShadows(true);
  light->shadows = LightShadows::Soft;
  // setLevel() changes the shadow map's size and reach, so each level needs a frame of its own.
  for (int level = 0; level < QualitySettings::kLevelCount; ++level) {
    world->get<QualitySettings>().setLevel(level);
    Shot img = shot();
    EXPECT_LT(luminance(img.at(shadowSpot)), luminance(img.at(litSpot)) * 0.75f) << "level " << level;
  }
  EXPECT_EQ(errors(), "");
}

TEST_F(OnScreen, AnOwnMaterialRepaintsOneObjectOnly) {
  Camera* cam = camera({0, 10, 0}, {0, 0, 0});
  // Sets the roll that lookAt leaves open when looking straight down.
  cam->transform().setEulerAngles({90, 0, 0});
  cam->clearFlags = CameraClear::SolidColor;
  cam->backgroundColor = Color::black();
  // Unlit, so the colours come through without a light in the scene.
  auto red = Material::unlit({1, 0, 0});
  MeshRenderer* left = object("Box(2)", {-2.5f, 0, 0}, red);
  object("Box(2)", {2.5f, 0, 0}, red);
  // material() gives the left box its own copy of the shared red before the colour changes, so the
  // right box keeps the original.
  left->material().color = {0, 0, 1};
  Shot img = shot();
  // y = 1 is the top face of a box of size 2, the side the camera sees.
  Color a = img.at(cam->worldToScreenPoint({-2.5f, 1, 0})), b = img.at(cam->worldToScreenPoint({2.5f, 1, 0}));
  EXPECT_GT(a.b, 0.9f);
  EXPECT_LT(a.r, 0.1f);
  EXPECT_GT(b.r, 0.9f);
  EXPECT_LT(b.b, 0.1f);
}

TEST_F(OnScreen, HiddenCamerasDrawNothing) {
  // Both cameras stand in the same place with nothing to see, so the colour of a pixel tells which
  // of them cleared it last.
  Camera* under = camera({0, 0, 0}, {0, 0, 1});
  under->clearFlags = CameraClear::SolidColor;
  under->backgroundColor = {0, 1, 0};
  Camera* over = camera({0, 0, 0}, {0, 0, 1});
  over->clearFlags = CameraClear::SolidColor;
  over->backgroundColor = {1, 0, 0};
  over->depth = 1;
  // Draws a new frame on every call, so each check sees the change made just before it.
  auto centre = [&] { return shot().at(160, 120); };
  EXPECT_GT(centre().r, 0.9f);  // the later camera covers the earlier
  over->setEnabled(false);
  EXPECT_GT(centre().g, 0.9f);
  over->setEnabled(true);
  over->gameObject().setActive(false);
  EXPECT_GT(centre().g, 0.9f);
  over->gameObject().setActive(true);
  // Left, top, width and height as fractions of the window: columns 160 to 320. Column 80 still
  // shows the camera underneath.
  over->rect = {0.5f, 0, 0.5f, 1};  // only the right half
  Shot img = shot();
  EXPECT_GT(img.at(80, 120).g, 0.9f);
  EXPECT_GT(img.at(240, 120).r, 0.9f);
  under->setEnabled(false);
  over->setEnabled(false);
  EXPECT_LT(luminance(centre()), 0.01f);  // no camera: black
}

TEST_F(OnScreen, FogAndTheSkyRotation) {
  Camera* cam = camera({0, 1, 0}, {0, 1, 10});
  auto& rs = world->get<RenderSettings>();
  rs.fog = true;
  rs.fogMode = FogMode::Linear;
  rs.fogStartDistance = 10;
  rs.fogEndDistance = 100;
  rs.fogColor = {0.6f, 0.3f, 0.9f};
  cam->clearFlags = CameraClear::SolidColor;
  cam->backgroundColor = Color::black();
  // The near face is at z = 185, past the fog's end at 100, so the green box must come out
  // entirely in the fog's colour.
  object("Box(30)", {0, 1, 200}, Material::unlit({0, 1, 0}));
  Color far = shot().at(160, 120);
  EXPECT_NEAR(far.r, 0.6f, 0.02f);
  EXPECT_NEAR(far.g, 0.3f, 0.02f);
  EXPECT_NEAR(far.b, 0.9f, 0.02f);
  rs.fog = false;
  EXPECT_GT(shot().at(160, 120).g, 0.95f);

  // Turning the sky (a float property, as game code animates it) changes the picture.
  world->destroy(world->find("Box(30)"));
  // Gives the destroyed box a frame to go before the sky is compared.
  frames();
  cam->clearFlags = CameraClear::Skybox;
  // Tilts the view up by about 27 degrees.
  cam->transform().lookAt({0, 6, 10});
  rs.skybox = Material::sky();
  rs.skybox->setFloat("_CloudCover", 0.7f);
  // Two pictures of the unchanged scene must match byte for byte; otherwise a difference in b
  // would not prove that the rotation caused it.
  Shot a = shot(), same = shot();
  rs.skybox->setFloat("_Rotation", 90);
  Shot b = shot();
  EXPECT_EQ(a.px, same.px);
  // Counts pixels whose red and blue together moved by more than 12. The bytes are widened to int
  // before subtracting, so a negative difference comes out right.
  size_t differing = 0;
  for (size_t i = 0; i < a.px.size(); i += 4)
    if (std::abs(a.px[i] - b.px[i]) + std::abs(a.px[i + 2] - b.px[i + 2]) > 12) ++differing;
  // px holds 4 bytes per pixel: 76800 pixels / 20 = 3840, so more than 5% of the picture must
  // change.
  EXPECT_GT(differing, a.px.size() / 4 / 20);
  EXPECT_EQ(errors(), "");
}

TEST_F(OnScreen, TextAndParticlesShow) {
  Camera* cam = camera({0, 0, -5}, {0, 0, 0});
  cam->clearFlags = CameraClear::SolidColor;
  cam->backgroundColor = Color::black();
  // Counts pixels whose red is above 128 in a new frame. On a black background that is the area
  // covered by something bright.
  auto bright = [&] {
    Shot img = shot();
    int n = 0;
    for (size_t i = 0; i < img.px.size(); i += 4) n += img.px[i] > 128;
    return n;
  };
  // The empty scene must count 0, or the later counts would prove nothing.
  EXPECT_EQ(bright(), 0);
  auto* text = world->createObject("Plate")->addComponent<TextMesh>();
  text->text = "Rider";
  text->characterSize = 1;
  int withText = bright();
  EXPECT_GT(withText, 500);
  // Seen from behind the text still draws (sprites aren't culled) and faceCamera turns it back.
  text->transform().setEulerAngles({0, 180, 0});
  // With faceCamera the half turn set above must make no difference to the area covered, within
  // 10%.
  text->faceCamera = true;
  EXPECT_NEAR(bright(), withText, withText * 0.1f);
  text->text = "";
  EXPECT_EQ(bright(), 0);

  auto* ps = world->createObject("Sparks")->addComponent<ParticleSystem>();
  ps->additive = true;
  // With no emission and no speed, the particles are just the 20 emitted below, and they stay
  // where they appear.
  ps->emissionRate = 0;
  ps->startSpeed = 0;
  ps->startSize = 0.5f;
  ps->emit(20);
  EXPECT_GT(bright(), 100);
  ps->stop(true);
  EXPECT_EQ(bright(), 0);
  EXPECT_EQ(errors(), "");
}

TEST_F(OnScreen, HighQualitySmoothsEdgesLowDoesNot) {
  Camera* cam = camera({0, 0, -5}, {0, 0, 0});
  cam->clearFlags = CameraClear::SolidColor;
  cam->backgroundColor = Color::black();
  // Unlit white on black, so a grey pixel can come from nothing but a blended edge.
  MeshRenderer* r = object("Box(2)", {0, 0, 0}, Material::unlit(Color::white()));
  // Slanted edges cut across pixels; upright ones could fall exactly between two columns and show
  // no blending even with multisampling.
  r->transform().setEulerAngles({0, 0, 30});
  auto inBetween = [&](int level) {
    world->get<QualitySettings>().setLevel(level);
    Shot img = shot();
    int n = 0;
    // The comparison adds 1 for each pixel that is neither nearly black nor nearly white.
    for (size_t i = 0; i < img.px.size(); i += 4) n += img.px[i] > 20 && img.px[i] < 235;
    return n;
  };
  EXPECT_EQ(inBetween(2), 0);    // no multisampling: black or white
  EXPECT_GT(inBetween(0), 100);  // the edges blend
}

TEST_F(OnScreen, ResizingKeepsScreenInStep) {
  auto* sdl = static_cast<SDL_Window*>(world->get<Screen>().nativeWindow);
  ASSERT_NE(sdl, nullptr);
  EXPECT_TRUE(world->get<Screen>().hasWindow);
  Camera* cam = camera({0, 0, -5}, {0, 0, 0});
  // Resizes through SDL, not through the Window, so Screen learns of it when a frame handles the
  // events. That can take several frames, hence the wait of up to 20 below.
  SDL_SetWindowSize(sdl, 400, 200);
  for (int i = 0; i < 20 && world->get<Screen>().width != 400; ++i) frames();
  EXPECT_EQ(world->get<Screen>().width, 400);
  EXPECT_EQ(world->get<Screen>().height, 200);
  EXPECT_FLOAT_EQ(cam->aspect(), 2.0f);
  Shot img = shot();
  EXPECT_EQ(img.w, 400);
  EXPECT_EQ(img.h, 200);
  // Resizing through the Window is different: Screen must be right at once, with no frame in
  // between.
  window->setSize(256, 256);
  EXPECT_EQ(world->get<Screen>().width, 256);
  EXPECT_EQ(shot().w, 256);
}

TEST_F(OnScreen, EventsReachInputScreenAndWorld) {
  auto* sdl = static_cast<SDL_Window*>(world->get<Screen>().nativeWindow);
  const Uint32 id = SDL_GetWindowID(sdl);
  int raw = 0;
  // Counts every event passed on, including those the system sends by itself, so the check at the
  // end is a lower bound.
  world->get<Screen>().addEventListener([&](const void*) { ++raw; });
  Input& in = world->get<Input>();
  // Takes the event by value, so the caller can alter and push the same struct again.
  auto push = [&](SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1); };

  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.windowID = id;
  key.key.state = SDL_PRESSED;
  key.key.keysym.sym = SDLK_w;
  push(key);
  key.key.keysym.sym = SDLK_LSHIFT;
  push(key);
  // Pushed events wait in SDL's queue until a frame hands them on.
  frames();
  EXPECT_TRUE(in.getKeyDown(Key::W));
  EXPECT_TRUE(in.getKey(Key::LeftShift));
  EXPECT_FLOAT_EQ(in.getAxisRaw("Vertical"), 1);
  frames();
  EXPECT_FALSE(in.getKeyDown(Key::W));  // a press is news for one frame
  EXPECT_TRUE(in.getKey(Key::W));

  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.windowID = id;
  motion.motion.x = 10;
  motion.motion.y = 20;
  motion.motion.xrel = 3;
  motion.motion.yrel = 4;
  push(motion);  // no button held: the pointer axes stay still
  motion.motion.state = SDL_BUTTON_LMASK;
  push(motion);  // dragging: they move
  SDL_Event finger{};
  finger.type = SDL_FINGERDOWN;
  finger.tfinger.windowID = id;
  // SDL's finger ids can be any number. Input gives out small ones in the order the fingers land,
  // so 987654321 becomes 0 and 42 becomes 1.
  finger.tfinger.fingerId = 987654321;
  finger.tfinger.x = 0.5f;
  finger.tfinger.y = 0.25f;
  push(finger);
  finger.tfinger.fingerId = 42;
  finger.tfinger.x = 0.1f;
  push(finger);
  frames();
  const float dpi = world->get<Screen>().dpiScale;
  EXPECT_FLOAT_EQ(in.mousePosition().x, 10 * dpi);
  // Both motions moved by 3, so a sum of 6 here would mean that the one without a button was
  // counted too.
  EXPECT_FLOAT_EQ(in.getAxisRaw("Mouse X"), 3 * dpi);
  EXPECT_FLOAT_EQ(in.getAxisRaw("Mouse Y"), -4 * dpi);  // up is positive
  ASSERT_EQ(in.touchCount(), 2);
  EXPECT_EQ(in.touch(0).fingerId, 0);
  EXPECT_EQ(in.touch(1).fingerId, 1);
  // Finger positions come as fractions of the window: 0.5 * 320 = 160 and 0.25 * 240 = 60.
  EXPECT_FLOAT_EQ(in.touch(0).position.x, 160);
  EXPECT_FLOAT_EQ(in.touch(0).position.y, 60);

  // Losing focus lets go of everything held.
  SDL_Event focus{};
  focus.type = SDL_WINDOWEVENT;
  focus.window.windowID = id;
  focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  push(focus);
  frames();
  EXPECT_FALSE(world->focused());
  EXPECT_FALSE(in.getKey(Key::W));
  // No key-up event was pushed: the loss of focus itself must count as the release, so code
  // waiting for one still gets it.
  EXPECT_TRUE(in.getKeyUp(Key::W));
  focus.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
  push(focus);
  frames();
  EXPECT_TRUE(world->focused());
  EXPECT_GT(raw, 6);

  SDL_Event quit{};
  quit.type = SDL_QUIT;
  push(quit);
  frames();
  EXPECT_TRUE(world->quitRequested());
}

// Alt+Return is the window's full-screen switch; the game never sees it as
// Return (which gets the rider off and on the bike), not even while it is
// held and the keyboard repeats it.
TEST_F(OnScreen, AltReturnSwitchesFullScreenAndNeverCountsAsReturn) {
  auto* sdl = static_cast<SDL_Window*>(world->get<Screen>().nativeWindow);
  const Uint32 id = SDL_GetWindowID(sdl);
  Input& in = world->get<Input>();
  // The modifier travels inside the event, so Alt can be present or absent in each stroke without
  // a key event of its own.
  auto key = [&](bool down, Uint16 mod, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = id;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.sym = SDLK_RETURN;
    e.key.keysym.mod = mod;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  };
  // Compared with the starting state, whichever that is, instead of assuming a windowed start.
  const bool before = window->fullscreen();
  bool returnSeen = false;
  // Down and up last a single frame, so every frame of the stroke is looked at and any sighting is
  // kept.
  auto frame = [&] {
    frames();
    returnSeen = returnSeen || in.getKeyDown(Key::Return) || in.getKey(Key::Return) || in.getKeyUp(Key::Return);
  };

  key(true, KMOD_LALT);
  frame();
  EXPECT_NE(window->fullscreen(), before) << "Alt+Return switches";
  // Held: the repeats, a press sent again before the release (as SDL does
  // when the window gets the focus back), then letting go of Alt first.
  for (int i = 0; i < 3; ++i) key(true, KMOD_LALT, true);
  frame();
  // Alt is gone, but this still belongs to the stroke that switched, which ends with the release
  // of Return.
  key(true, KMOD_NONE);
  key(true, KMOD_NONE, true);
  frame();
  key(false, KMOD_NONE);
  frame();
  EXPECT_FALSE(returnSeen) << "the game saw Return";
  EXPECT_NE(window->fullscreen(), before) << "one stroke, one switch";

  // Return alone still counts; Alt pressed while Return is held switches nothing.
  key(true, KMOD_NONE);
  frames();
  EXPECT_TRUE(in.getKeyDown(Key::Return));
  // A repeat, not a new press, so Return stays held for the game and the window keeps its mode.
  key(true, KMOD_LALT, true);
  frames();
  EXPECT_TRUE(in.getKey(Key::Return));
  EXPECT_NE(window->fullscreen(), before);
  key(false, KMOD_LALT);
  frames();
  EXPECT_TRUE(in.getKeyUp(Key::Return));

  // And a second Alt+Return switches back.
  key(true, KMOD_LALT);
  // Press and release arrive in the same frame and must still switch exactly once.
  key(false, KMOD_LALT);
  frames();
  EXPECT_EQ(window->fullscreen(), before);
  EXPECT_FALSE(in.getKeyDown(Key::Return));
}

TEST_F(OnScreen, GamepadsCanComeAndGo) {
  if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) GTEST_SKIP() << "no game controller support here";
  // Attaches a gamepad made of software, with every controller axis and button and no hats. The
  // result is a device index, negative on failure.
  int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
  if (index < 0) GTEST_SKIP() << "no virtual gamepads: " << SDL_GetError();
  Input& in = world->get<Input>();
  // The gamepad is noticed while frames handle events, so it gets a few of them to appear.
  for (int i = 0; i < 5 && !in.gamepadConnected(); ++i) frames();
  ASSERT_TRUE(in.gamepadConnected());
  // The test's own handle, needed to set the virtual buttons and axes.
  SDL_Joystick* j = SDL_JoystickOpen(index);
  ASSERT_NE(j, nullptr);
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 1);
  // The lowest value of a 16-bit axis, which must come out as exactly -1.
  SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, -32768);
  for (int i = 0; i < 5 && !in.gamepadButton(GamepadButton::South); ++i) frames();
  EXPECT_TRUE(in.gamepadButton(GamepadButton::South));
  EXPECT_FLOAT_EQ(in.gamepadAxis(GamepadAxis::LeftX), -1);
  EXPECT_FLOAT_EQ(in.getAxisRaw("Horizontal"), -1);
  SDL_JoystickClose(j);
  SDL_JoystickDetachVirtual(index);
  for (int i = 0; i < 5 && in.gamepadConnected(); ++i) frames();
  EXPECT_FALSE(in.gamepadConnected());
  // The button was never let go, so unplugging must clear it or it would stay pressed.
  EXPECT_FALSE(in.gamepadButton(GamepadButton::South));
}

TEST_F(OnScreen, TheLastFrameIsSavedWhenTheWindowCloses) {
  auto path = std::filesystem::temp_directory_path() / ("moto-close-" + std::to_string(::getpid()) + ".png");
  window->setScreenshotPath(path.string());
  Camera* cam = camera({0, 0, 0}, {0, 0, 1});
  cam->clearFlags = CameraClear::SolidColor;
  cam->backgroundColor = {1, 1, 0};
  frames(2);
  // Closing the window is what writes the picture. TearDown resets the same pointer again, which
  // does nothing once it is null.
  window.reset();
  EXPECT_FALSE(world->get<Screen>().hasWindow);
  int w = 0, h = 0, n = 0;
  // The 3 asks for RGB, so png[2] is the blue of the first pixel: high red and low blue fit the
  // yellow background.
  unsigned char* png = stbi_load(path.string().c_str(), &w, &h, &n, 3);
  ASSERT_NE(png, nullptr) << errors();
  EXPECT_EQ(w, 320);
  EXPECT_GT(png[0], 250);
  EXPECT_LT(png[2], 5);
  stbi_image_free(png);
  std::filesystem::remove(path);
  // Rendering goes on without a window, drawing nothing.
  world->frame(0.016f);
  EXPECT_FALSE(world->get<Renderer>().gpuActive());
}

// Phones offer OpenGL ES 3.0: the same scene draws through an ES context.
TEST(OnScreenEs, TheRendererKeepsToOpenGlEs3) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  WorldOptions o;
  o.consoleLog = false;
  World world(o);
  WindowOptions wo;
  wo.width = 160;
  wo.height = 120;
  wo.vsync = false;
  wo.openGlEs = true;
  std::string error;
  // Declared after world, so it is destroyed before it, the same order as in the fixture's
  // TearDown.
  auto window = openWindow(world, wo, error);
  // A plain skip: a machine with a display may still offer no ES context.
  if (!window) GTEST_SKIP() << "no OpenGL ES window here: " << error;
  window->setKeepLastFrame(true);
  world.get<RenderSettings>().skybox = Material::sky();
  world.get<RenderSettings>().fog = true;
  GameObject* cam = world.createObject("Camera");
  cam->transform().setPosition({0, 2, -6});
  cam->transform().lookAt({0, 0.5f, 0});
  cam->addComponent<Camera>();
  // From here on one object of each drawn kind is made, so that meshes, text, particles, sky and
  // fog all pass through the ES context.
  world.createObject("Sun")->addComponent<Light>()->transform().setEulerAngles({50, 20, 0});
  GameObject* box = world.createObject("Box");
  box->addComponent<MeshRenderer>()->mesh = Mesh::box();
  GameObject* ground = world.createObject("Ground");
  ground->addComponent<MeshRenderer>()->mesh = Mesh::plane();
  world.createObject("Plate")->addComponent<TextMesh>()->text = "ES";
  world.createObject("Smoke")->addComponent<ParticleSystem>();
  for (int i = 0; i < 3; ++i) {
    window->beginFrame();
    world.frame(1.0f / 60);
    window->endFrame();
  }
  std::string errors;
  for (auto& e : world.log().errors()) errors += e + "\n";
  EXPECT_EQ(errors, "");
  EXPECT_TRUE(world.get<Renderer>().gpuActive());
  std::vector<unsigned char> px;
  int w = 0, h = 0;
  ASSERT_TRUE(window->lastFrame(px, w, h));
  std::set<uint32_t> colours;
  for (size_t i = 0; i < px.size(); i += 4) colours.insert(px[i] << 16 | px[i + 1] << 8 | px[i + 2]);
  EXPECT_GT(colours.size(), 50u);
}

// A window with more pixels than the GL driver draws (acted out with a small
// limit): it opens within the limit; resized or in full screen beyond it, the
// frame is drawn at the limit, in the window's shape, and stretched to fill
// the window, with no framebuffer larger than the driver takes.
TEST(OnScreenLimit, AWindowBeyondTheDriversLimitIsDrawnWithinItAndStretched) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  WorldOptions o;
  o.consoleLog = false;
  World world(o);
  WindowOptions wo;
  wo.width = 320;
  wo.height = 240;
  wo.vsync = false;
  // Limits the longer side, not the number of pixels: 320 by 240 is scaled by 200 / 320 and opens
  // at 200 by 150.
  wo.maxPixels = 200;
  std::string error;
  auto window = openWindow(world, wo, error);
  if (!window) SKIP_WITHOUT_DISPLAY("no window here: " << error);
  window->setKeepLastFrame(true);
  ASSERT_EQ(window->pixelLimit(), 200);
  GameObject* g = world.createObject("Camera");
  g->transform().setPosition({0, 0, -5});
  auto* cam = g->addComponent<Camera>();
  cam->clearFlags = CameraClear::SolidColor;
  cam->backgroundColor = {0.9f, 0.1f, 0.1f, 1};
  GameObject* box = world.createObject("Box");
  box->addComponent<MeshRenderer>()->mesh = Mesh::box();
  box->getComponent<MeshRenderer>()->setSharedMaterial(Material::unlit({0.1f, 0.1f, 0.9f}));
  // A reference, so it shows the current size after each resize. width and height are what is
  // drawn; drawableWidth and drawableHeight are the window's own pixels.
  const Screen& screen = world.get<Screen>();
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) {
      window->beginFrame();
      world.frame(1.0f / 60);
      window->endFrame();
    }
  };
  auto sameShape = [&](const char* when) {
    EXPECT_EQ(std::max(screen.width, screen.height), 200) << when;
    // The drawn size is in whole pixels, so its ratio may differ a little from the window's.
    EXPECT_NEAR(static_cast<float>(screen.width) / static_cast<float>(screen.height),
                static_cast<float>(screen.drawableWidth) / static_cast<float>(screen.drawableHeight), 0.02f)
        << when << ": the window's shape";
    EXPECT_FLOAT_EQ(cam->aspect(), static_cast<float>(screen.width) / static_cast<float>(screen.height)) << when;
  };
  // The kept frame is the whole window scaled to what is drawn: every corner
  // of it is the background, the middle the box.
  auto expectFilled = [&](const char* when) {
    frames(2);
    test::Shot s;
    ASSERT_TRUE(window->lastFrame(s.px, s.w, s.h)) << when;
    EXPECT_EQ(s.w, screen.width) << when;
    EXPECT_EQ(s.h, screen.height) << when;
    // One pixel in from each edge. A frame that didn't fill the window would leave a corner
    // without the red background.
    for (auto [x, y] : {std::pair{1, 1}, {s.w - 2, 1}, {1, s.h - 2}, {s.w - 2, s.h - 2}})
      EXPECT_GT(s.at(x, y).r, 0.7f) << when << ": corner " << x << "," << y;
    EXPECT_GT(s.at(s.w / 2, s.h / 2).b, 0.7f) << when << ": the box";
  };

  frames(1);
  EXPECT_EQ(screen.width, 200) << "opened within the limit, in its shape";
  EXPECT_EQ(screen.height, 150);
  EXPECT_EQ(screen.drawableWidth, 200);
  expectFilled("opened");

  window->setSize(640, 480);
  frames(1);
  ASSERT_EQ(screen.drawableWidth, 640);
  sameShape("resized");
  expectFilled("resized");
  // The pointer lands where it is drawn: the window's middle is the frame's.
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(screen.nativeWindow));
  // The middle of the 640 by 480 window. The frame is drawn at 200 / 640 of that size, so Input
  // must report 320 * 0.3125 = 100 and 240 * 0.3125 = 75.
  motion.motion.x = 320;
  motion.motion.y = 240;
  ASSERT_EQ(SDL_PushEvent(&motion), 1);
  frames(1);
  EXPECT_NEAR(world.get<Input>().mousePosition().x, 100, 0.5f);
  EXPECT_NEAR(world.get<Input>().mousePosition().y, 75, 0.5f);

  // Xvfb has no window manager to make the window as large as the display,
  // so only the size drawn is checked here.
  window->setFullscreen(true);
  // Waits up to 50 frames for the window to grow past 640. If it doesn't, the shape check below is
  // passed over.
  for (int i = 0; i < 50 && screen.drawableWidth <= 640; ++i) frames(1);
  if (screen.drawableWidth > 640) sameShape("full screen");
  std::string errors;
  for (auto& e : world.log().errors()) errors += e + "\n";
  EXPECT_EQ(errors, "");
}
