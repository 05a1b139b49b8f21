// The follow camera and the free look on a bare camera object chasing a bare
// target, with walls made by hand.
#include <gtest/gtest.h>

#include "RideFixture.h"
#include "engine/input/Input.h"
#include "engine/physics/BoxCollider.h"
#include "game/camera/MotoPerfectMouseLook.h"
#include "game/camera/filmagens.h"

using namespace moto;
using namespace moto::game;
using ridetest::Ride;

namespace {

// The fixture puts a camera with the follow component 20 m behind a bare target in an empty scene,
// and the tests move the target, add walls or feed pointer drags, then run the world and read the
// camera's transform. A hook in the input phase passes `drag` on before each frame's camera work,
// so a test steers the free look by changing that one field. The later tests use the real bike and
// its scene camera, where the drag has to come through touch or mouse input and may be claimed by
// the on-screen controls.
struct FollowCamera : ::testing::Test {
  Ride r{"Empty"};
  GameObject* target = nullptr;
  GameObject* cam = nullptr;
  filmagens* follow = nullptr;
  Vector2 drag;  // pointer movement fed at the start of every frame
  FollowCamera() {
    target = r.w().createObject("Target");
    cam = r.w().createObject("Camera");
    cam->transform().setPosition({0, 0, -20});
    follow = cam->addComponent<filmagens>();
    follow->target = target;
    follow->distance = 20;
    follow->height = 0;  // level with the target: the occlusion ray runs flat
    // The hook reads the field anew each frame, so a drag lasts until the test sets it back to
    // zero.
    r.w().addPhaseHook(Phase::HandInput, "test", [this] { r.w().get<Input>().addMouseDelta(drag); });
  }
  Transform& camera() { return cam->transform(); }
  GameObject* wall(float nearFace, float thickness = 0.2f) {
    GameObject* g = r.w().createObject("Wall");
    // The box is placed by its centre, half a thickness beyond the near face: for 9.9 and 0.2 the
    // centre is at z = -10 and the face towards the target at -9.9.
    g->transform().setPosition({0, 0, -(nearFace + thickness / 2)});
    g->addComponent<BoxCollider>()->setSize({30, 10, thickness});
    return g;
  }
  // This angle wraps at 360, so callers compare it through `deltaAngle` rather than by
  // subtraction.
  float yaw() { return camera().eulerAngles().y; }
};

}  // namespace

TEST_F(FollowCamera, SettlesBehindTheTargetAtItsDistanceAndHeight) {
  follow->height = 3;
  target->transform().setPositionAndRotation({4, 1, 9}, Quaternion::euler(0, 90, 0));
  r.run(6);
  // Heading +x: behind is -x.
  EXPECT_NEAR(Vector3::distance(camera().position(), {4 - 20, 4, 9}), 0, 0.01f);
  // The camera aims at the target's own position, although it stands 3 m higher.
  EXPECT_NEAR(Vector3::angle(camera().forward(), Vector3{4, 1, 9} - camera().position()), 0, 0.01f);
}

TEST_F(FollowCamera, AWallBetweenPullsItInTwoMetresOnTheTargetsSideOnlyWithinNineteenPointEightMetres) {
  r.run(2);
  // The unobstructed position is the baseline; without it the last case, where the wall changes
  // nothing, would prove little.
  ASSERT_NEAR(camera().position().z, -20, 1e-3f);
  struct Case {
    float wallFace;  // distance of the wall's near face behind the target
    // The camera stops 2 m short of the wall's near face: 9.9 gives 7.9 and 19.7 gives 17.7. A
    // face at 19.9 is past the 19.8 m reach, so the camera stays at its full 20.
    float cameraZ;
  } cases[] = {{9.9f, -7.9f}, {19.7f, -17.7f}, {19.9f, -20}};
  for (auto& c : cases) {
    GameObject* w = wall(c.wallFace);
    r.run(0.1f);
    EXPECT_NEAR(camera().position().z, c.cameraZ, 1e-3f) << "wall at " << c.wallFace;
    EXPECT_NEAR(camera().position().x, 0, 1e-3f);
    r.w().destroy(w);
    // Lets the wall disappear and the camera go back out before the next case puts up its own.
    r.run(0.1f);
  }
}

// From 359 to 1 degrees is 2 by way of north and 358 the other way round.
TEST_F(FollowCamera, TurningThroughNorthTurnsItTheShortWay) {
  target->transform().setRotation(Quaternion::euler(0, 359, 0));
  r.run(3);
  ASSERT_NEAR(deltaAngle(yaw(), 359), 0, 0.01f);
  target->transform().setRotation(Quaternion::euler(0, 1, 0));
  float turned = 0, prev = yaw();
  for (int i = 0; i < 180; ++i) {
    r.run(1.0f / 60);
    // Signed steps are added up, so a turn the long way would come to about -358 instead of 2.
    turned += deltaAngle(prev, yaw());
    prev = yaw();
    // Both headings lie one degree from north, so a camera that takes the short way never leaves
    // that narrow band.
    EXPECT_LE(std::fabs(deltaAngle(0, prev)), 1.01f) << "frame " << i;
  }
  EXPECT_NEAR(turned, 2, 0.01f);
}

TEST_F(FollowCamera, AnEmptiedTargetLeavesTheCameraWhereItWas) {
  target->transform().setRotation(Quaternion::euler(0, 45, 0));
  // Stopping in mid-turn matters: a camera already at rest would also stay put if it went on
  // following.
  r.run(0.2f);  // still turning
  r.w().destroy(target);
  r.run(1.0f / 60);  // gone at the end of this frame
  // Noted only after the target is gone, since the camera may still follow it during the frame of
  // the destroy call.
  const Vector3 p = camera().position();
  const Quaternion q = camera().rotation();
  r.run(1);
  EXPECT_FALSE(follow->target);
  EXPECT_EQ(camera().position(), p);
  EXPECT_EQ(camera().rotation(), q);
  EXPECT_TRUE(r.w().log().errors().empty());
}

TEST_F(FollowCamera, WhileTheFreeLookMovesItKeepsTheOrbitAndWithAutoRotateSwingsBack) {
  auto* look = cam->addComponent<MotoPerfectMouseLook>();
  look->autoRotate = true;
  r.run(2);
  ASSERT_NEAR(deltaAngle(yaw(), 0), 0, 0.01f);
  drag = {1, 0};  // a pixel a frame to the side: 6 degrees a frame once smoothed
  // About a dozen frames of drag, up to some 70 degrees, which leaves room above the 30 checked
  // below while the smoothing builds up.
  r.run(0.2f);
  EXPECT_TRUE(look->movement);
  const float orbit = yaw();
  EXPECT_GT(std::fabs(deltaAngle(0, orbit)), 30) << "the drag turned the view";
  drag = {};
  // Long enough for the smoothed drag to run out and for the follow component to turn the camera
  // back.
  r.run(3);
  EXPECT_FALSE(look->movement) << "settled";
  EXPECT_NEAR(deltaAngle(yaw(), 0), 0, 0.5f) << "back behind the target";
}

// The drag is far larger than needed in both directions, so the pitch has to run into its limits
// while the yaw goes on past several full turns.
TEST(FreeLook, ThePitchDragIsHeldWithinNinetyDegreesAndTheYawDragIsUnlimited) {
  Ride r{"Empty"};
  GameObject* cam = r.w().createObject("Camera");
  auto* look = cam->addComponent<MotoPerfectMouseLook>();
  Vector2 drag{10, 4};
  r.w().addPhaseHook(Phase::HandInput, "test", [&] { r.w().get<Input>().addMouseDelta(drag); });
  r.run(1);
  EXPECT_TRUE(look->movement) << "without autoRotate it always reports movement";
  EXPECT_FLOAT_EQ(look->_mouseAbsolute.y, 90);
  // The stored yaw is not wrapped at 360, so more than four turns remain visible in it.
  EXPECT_GT(look->_mouseAbsolute.x, 360 * 4);
  EXPECT_NEAR(cam->transform().forward().y, 1, 1e-4f) << "looking straight up";
  drag = {0, -30};
  r.run(1);
  EXPECT_FLOAT_EQ(look->_mouseAbsolute.y, -90);

  // Level again, the yaw is the whole drag around.
  look->_mouseAbsolute = {400, 0};
  // What is left of the smoothed drag would otherwise be added to the 400 degrees just set.
  look->_smoothMouse = {};
  drag = {};
  r.run(1.0f / 60);
  // 400 degrees is one full turn and 40 more.
  EXPECT_NEAR(cam->transform().eulerAngles().y, 40, 1e-3f);
}

TEST(CameraRide, TheChaseCameraStaysBehindTheBikeThroughAFullCircle) {
  Ride r;
  auto* follow = r.w().find("Main Camera")->getComponent<filmagens>();

  for (int i = 0; i < 180; ++i) r.cruiseFrame(40);  // about 40 km/h on the throttle button
  r.script("0 stick 1 0\n");
  float turned = 0, prevYaw = r.bike()->transform().eulerAngles().y, worst = 0;
  // Ends once the bike has turned 400 degrees, a little over a circle; the frame limit stops a
  // bike that does not turn.
  for (int i = 0; i < 720 && turned < 400; ++i) {
    r.cruiseFrame(40);
    const Transform& bike = r.bike()->transform();
    const Transform& cam = follow->transform();
    turned += std::fabs(deltaAngle(prevYaw, bike.eulerAngles().y));
    prevYaw = bike.eulerAngles().y;
    const Vector3 gap = bike.position() - cam.position();
    // Taking x before z gives a yaw measured from +z, as the Euler angle is: a gap along +x gives
    // 90 degrees.
    const float heading = std::atan2(gap.x, gap.z) * kRad2Deg;  // from the camera towards the bike
    worst = std::max(worst, std::fabs(deltaAngle(bike.eulerAngles().y, heading)));
    // Distance is measured flat on the ground and height on its own, so an error in one cannot
    // hide in the other.
    EXPECT_NEAR(Vector3(gap.x, 0, gap.z).magnitude(), follow->distance, 0.5f) << "frame " << i;
    // The gap points from the camera to the bike, so a camera above the bike gives a negative y.
    EXPECT_NEAR(-gap.y, follow->height, 0.5f) << "frame " << i;
    EXPECT_LT(Vector3::angle(cam.forward(), gap), 10) << "it looks at the bike, frame " << i;
  }
  EXPECT_GT(turned, 360);
  EXPECT_LT(worst, 30) << "always behind the bike, a little outside the turn";
  EXPECT_GT(worst, 2) << "the camera lags the turn a little, as it should";
}

TEST(CameraRide, AFingerOrTheMouseDraggingOutsideTheControlsOrbitsTheCameraOneStartingOnAControlDoesNot) {
  // The ride's screen is 1280 x 720: the joystick's area fills the lower left,
  // the drive buttons sit at the lower right, the sky above the road is free.
  struct Case {
    const char* what;
    bool finger;
    Vector2 from;
    bool orbits;
  } cases[] = {
      {"a finger across the sky", true, {800, 250}, true},
      {"the mouse across the sky", false, {800, 250}, true},
      {"a finger pulling the joystick", true, {250, 500}, false},
      {"a finger sliding off the throttle button", true, {1150, 580}, false},
      {"the mouse sliding off the throttle button", false, {1150, 580}, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new ride for each case, so no held finger, button or turned view carries over.
    Ride r;
    auto* look = r.w().find("Main Camera")->getComponent<MotoPerfectMouseLook>();
    Input& in = r.w().get<Input>();
    // Down, then 4 pixels to the right every frame for half a second, then up.
    int frame = 0;
    r.w().addPhaseHook(Phase::HandInput, "test", [&] {
      // The pointer covers 120 pixels by frame 30. From the throttle button at 1150 the finger is
      // lifted at 1274, still inside the 1280 wide screen.
      const Vector2 at = c.from + Vector2{4.0f * static_cast<float>(frame), 0};
      const bool down = frame <= 30;
      if (c.finger) {
        if (frame == 0) in.touchBegan(1, at);
        else if (down) in.touchMoved(1, at);
        else if (frame == 31) in.touchEnded(1, at);
      } else {
        // The mouse reports its movement separately from its position; the first frame only
        // presses the button, so it has no movement to add.
        if (down && frame > 0) in.addMouseDelta({4, 0});
        in.setMousePosition(at);
        in.setMouseButton(0, down);
      }
      ++frame;
    });
    bool moved = false;
    float widest = 0;
    // Frames 0 to 31 carry the gesture through to its release, and the remaining eight show what
    // follows.
    for (int i = 0; i < 40; ++i) {
      r.w().frame(r.dt);
      // Gathered over all the frames, because `movement` can drop back to false once the drag has
      // settled.
      moved = moved || look->movement;
      const float camYaw = look->transform().eulerAngles().y, bikeYaw = r.bike()->transform().eulerAngles().y;
      // Measured against the bike's heading, so that a bike steered by the joystick does not count
      // as an orbiting camera.
      widest = std::max(widest, std::fabs(deltaAngle(bikeYaw, camYaw)));
    }
    EXPECT_EQ(moved, c.orbits);
    if (c.orbits) EXPECT_GT(widest, 20) << "the view swung round";
    else EXPECT_LT(widest, 1) << "the view stayed behind the bike";
  }
}
