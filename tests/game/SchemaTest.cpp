// Every component and asset type through every visitor of its one field
// declaration, on the real content: JSON read -> write -> read gives the same
// state, binary encode -> decode likewise, and content faults the declaration catches.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "RideFixture.h"
#include "engine/physics/PhysicsMaterial.h"
#include "engine/physics/TriangleMesh.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/scene/BinaryFields.h"
#include "engine/scene/ContentLibrary.h"
#include "engine/scene/JsonDump.h"

using namespace moto;
namespace fs = std::filesystem;

namespace {

// A copy of the game's content that a test may change.
struct ContentCopy {
  // The process id and the test's name keep test processes running side by side out of each
  // other's copy. Two copies alive at once in one test would share this directory, so a test that
  // needs several makes each one inside a loop body, where it is gone before the next is built.
  fs::path dir = fs::temp_directory_path() / ("moto-schema-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // Clearing first matters when an earlier process with the same id died before its destructor
  // ran: a plain recursive copy reports an error for files that already exist. Removing a
  // directory that isn't there is no error.
  ContentCopy() {
    fs::remove_all(dir);
    fs::copy(MOTOGAME_CONTENT_DIR, dir, fs::copy_options::recursive);
  }
  // The tests declare the copy before the worlds that read it, so those worlds are destroyed first
  // and the directory outlasts them.
  ~ContentCopy() { fs::remove_all(dir); }
  // A file that can't be opened reads as an empty string. The tests that edit a file assert that
  // the text to replace is found, which catches that case too.
  std::string read(const std::string& rel) {
    std::ifstream in(dir / rel);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Replaces the whole file. The temporary stream closes at the end of the statement, so the text
  // is on disk before the next line builds a world or loads from it.
  void write(const std::string& rel, const std::string& text) { std::ofstream(dir / rel) << text; }
  std::unique_ptr<World> world() {
    WorldOptions o = ridetest::gameWorldOptions();
    o.contentDir = dir.string();
    return std::make_unique<World>(o);
  }
};

// Two components count as equal when these bytes are equal. The bytes come from what reflect
// visits, so a member that reflect leaves out is not compared by the tests below.
std::vector<uint8_t> encode(Component& c, World& w) {
  ByteWriter out;
  BinaryOptions o;
  o.world = &w;
  encodeFields(out, [&](Fields& f) { c.reflect(f); }, o);
  return out.take();
}

}  // namespace

TEST(Schema, EveryComponentRoundTripsThroughJsonAndBinary) {
  ContentCopy content;
  std::set<std::string> seen;
  for (const char* scene : {"TestTrack", "Empty"}) {
    auto w = content.world();
    ASSERT_TRUE(w->loadSceneNow(scene)) << w->log().errors().back();
    // Every template, once, beside the scene.
    for (auto& e : fs::directory_iterator(content.dir / "templates"))
      if (std::string(scene) == "Empty") {
        // Reached only in the Empty pass, so the templates are dumped once and the track is dumped
        // as it loads. The file's stem is the template's name: Bike0.json is made as "Bike0".
        ASSERT_NE(w->instantiate(e.path().stem().string()), nullptr) << e.path();
      }
    // The dump becomes a scene file of its own, and the next dump is compared with this one rather
    // than with the hand-written scene. Layout or field order in the source files therefore can't
    // fail the test, while a value that changes on its way through JSON does.
    const std::string first = dumpScene(*w);
    content.write("scenes/RoundTrip.json", first);
    ASSERT_TRUE(w->loadSceneNow("RoundTrip")) << w->log().errors().back();
    // The texts can only match if loading RoundTrip also cleared away the objects of the first
    // load. The component loop below then walks the reloaded objects.
    EXPECT_EQ(dumpScene(*w), first) << scene << ": JSON read -> write -> read changed the state";

    for (GameObject* root : w->roots())
      for (auto* c : root->getComponentsInChildren<Component>(true)) {
        // Kept for the check at the end, which makes sure that the loop met the types it is meant
        // to cover.
        seen.insert(c->typeName());
        const auto bytes = encode(*c, *w);
        // Into a fresh component of the same type, on an object never woken.
        GameObject* scratch = w->createSilent("scratch", nullptr);
        // Made by name through the registry, so a component type that the content starts to use is
        // covered with no change here. The fresh component begins with its defaults, so a value
        // that decoding drops shows up as a difference unless it equals the default.
        Component* fresh = scratch->attach(w->registry().create(c->typeName()), c->typeName());
        ByteReader in(bytes);
        BinaryOptions o;
        o.world = w.get();
        // Three checks work together: decoding must succeed, it must use up every byte, and
        // encoding the result must give the same bytes. Leftover bytes would mean that reading
        // visits fewer fields than writing did; different bytes would mean a value was lost or
        // landed in another field.
        EXPECT_TRUE(decodeFields(in, [&](Fields& f) { fresh->reflect(f); }, o)) << c->describe() << ": " << in.error();
        EXPECT_TRUE(in.atEnd()) << c->describe();
        EXPECT_EQ(encode(*fresh, *w), bytes) << c->describe() << ": binary encode -> decode changed the state";
        // Cut short, it is refused.
        ByteReader cut(bytes.data(), bytes.size() / 2);
        // A component without fields encodes to nothing, and half of nothing is still a complete
        // encoding, so there is no cut to refuse. Decoding into the same fresh component is fine
        // here because its comparison is already done, and it is destroyed next.
        if (!bytes.empty()) {
          EXPECT_FALSE(decodeFields(cut, [&](Fields& f) { fresh->reflect(f); }, o)) << c->describe();
        }
        w->destroyImmediate(scratch);
      }
  }
  // The types no content uses still encode and decode their defaults.
  auto w = content.world();
  // These two are named by hand because the loop above only reaches types found in a scene or a
  // template. Each decodes back into the component it came from, so this part checks that the
  // encoding is accepted, not that the state is carried to another object.
  for (const std::string& type : {std::string("CharacterController"), std::string("PlaneCollider")}) {
    GameObject* g = w->createSilent("g", nullptr);
    Component* c = g->attach(w->registry().create(type), type);
    ASSERT_NE(c, nullptr) << type;
    const auto bytes = encode(*c, *w);
    ByteReader in(bytes);
    BinaryOptions o;
    o.world = w.get();
    EXPECT_TRUE(decodeFields(in, [&](Fields& f) { c->reflect(f); }, o)) << type << ": " << in.error();
    w->destroyImmediate(g);
  }
  // The loop passes just as well over a scene that has lost its bike or its screen layout.
  // Requiring a few types from different parts of the engine makes such a loss of coverage
  // visible.
  for (const char* t : {"fisicaandamoto", "Rigidbody", "ConfigurableJoint", "MeshRenderer", "Button"})
    EXPECT_TRUE(seen.count(t)) << t << " is not in the content any more: pick another";
}

TEST(Schema, ATemplateIsReadOnceAndItsPrefabBuildsWhatItsJsonBuilds) {
  // One world serves the whole test, because the count of compiled templates belongs to its
  // content library and is compared across the three instantiations.
  auto w = std::make_unique<World>(ridetest::gameWorldOptions());
  w->loadSceneNow("Empty");
  // The tree read straight from JSON gives the reference dump. It is destroyed before the first
  // bike is made, so the two never stand in the world together.
  GameObject* fromJson = w->content().readTemplate(*w, "Bike0", nullptr);
  const std::string expected = dumpObject(*fromJson);
  w->destroyImmediate(fromJson);
  size_t compiled = 0;
  for (int i = 0; i < 3; ++i) {
    GameObject* bike = w->instantiate("Bike0");
    ASSERT_NE(bike, nullptr);
    EXPECT_EQ(bike->templateName(), "Bike0");
    EXPECT_EQ(dumpObject(*bike), expected);
    w->destroyImmediate(bike);
    // Sampled after the first bike, when the template has had to be compiled. The second and third
    // bikes must leave the count as it is; the exact number isn't fixed, only that it is at least
    // one and stops growing.
    if (i == 0) compiled = w->content().compiledTemplates();
  }
  EXPECT_GE(compiled, 1u);
  EXPECT_EQ(w->content().compiledTemplates(), compiled) << "each template is compiled once";
}

// Every template: a tree replayed from its prefab holds what one read from
// its JSON holds (both not woken, as waking changes some fields), and its
// references lead into itself, not into the template's first build or another
// copy (the first of two goes before the second is dumped: a reference into it
// would read as empty).
TEST(Schema, EveryTemplateReplaysWhatItsJsonBuildsWithReferencesIntoItself) {
  auto w = std::make_unique<World>(ridetest::gameWorldOptions());
  w->loadSceneNow("Empty");
  ContentLibrary& lib = w->content();
  for (auto& e : fs::directory_iterator(fs::path(lib.dir()) / "templates")) {
    const std::string name = e.path().stem().string();
    GameObject* fromJson = lib.readTemplate(*w, name, nullptr);
    ASSERT_NE(fromJson, nullptr) << name;
    const std::string expected = dumpObject(*fromJson);
    w->destroyImmediate(fromJson);
    GameObject* first = lib.buildTemplate(*w, name, nullptr, 0);
    // Both copies have to exist at the same time: if the first were gone before this one was
    // built, a reference that wrongly leads to another copy would have had no other copy to land
    // in.
    GameObject* second = lib.buildTemplate(*w, name, nullptr, 0);
    ASSERT_NE(first, nullptr) << name;
    ASSERT_NE(second, nullptr) << name;
    w->destroyImmediate(first);
    EXPECT_EQ(dumpObject(*second), expected) << name;
    w->destroyImmediate(second);
  }
}

TEST(Schema, ABikeWithoutItsFrontWheelFailsToLoadAndTheGameRunsOn) {
  ContentCopy content;
  std::string bike = content.read("templates/Bike0.json");
  // The trailing comma belongs to the text that is cut, so what remains is still valid JSON. The
  // load then fails for the missing required field and not for a syntax error.
  const std::string line = "\"fPhysicsWheel\": \"Bike0/FrontWheel\",";
  ASSERT_NE(bike.find(line), std::string::npos);
  bike.erase(bike.find(line), line.size());
  content.write("templates/Bike0.json", bike);
  auto w = content.world();
  // The track spawns its bikes once the session runs: making one is the load.
  w->loadSceneNow("TestTrack");
  EXPECT_EQ(w->instantiate("Bike0"), nullptr);
  ASSERT_FALSE(w->log().errors().empty());
  // Looking at the first error also shows that loading the track logged none before it. The field
  // is given as a path, with the group motoGeometry before the member's own name.
  EXPECT_NE(w->log().errors().front().find(
                "templates/Bike0.json: object 'Bike0' component 'fisicaandamoto': field 'motoGeometry.fPhysicsWheel': "
                "a required field is missing"),
            std::string::npos)
      << w->log().errors().front();
  // A second try must fail as well: the first failure may not leave behind a half-made template
  // that a later call would take as ready.
  EXPECT_EQ(w->instantiate("Bike0"), nullptr);
  // Half a second of frames at 60 per second, enough to show that the world still runs. The search
  // after it makes sure that neither the failed calls nor the frames left a bike at the top of the
  // scene.
  for (int i = 0; i < 30; ++i) w->frame(1 / 60.0f);
  EXPECT_EQ(w->find("Bike0"), nullptr);
}

// Values that once hung the game, flung the bike at billions of metres a
// second, gave NaN in the report or were taken without a word: each is now a
// content error naming the file, the object and the field, and the game runs on.
TEST(Schema, OutOfRangePhysicsRenderAndBikeValuesAreContentErrors) {
  // Each replacement keeps the file valid JSON, so the refusal comes from the value. In the curve
  // case "keys" becomes an empty list and the old key list is moved under a made-up name "x",
  // where its remaining brackets still close properly.
  struct Case {
    const char* file;
    const char* from;  // text of the real file, replaced by...
    const char* to;
    // A fragment of the expected message. A mass of 1e38 still fits a float, whose largest value
    // is about 3.4e38, so the field's range refuses it; an intensity of 1e39 doesn't fit, so the
    // message speaks of the number itself.
    const char* says;
  } cases[] = {
      {"templates/Bike0.json", "\"solverIterations\": 8", "\"solverIterations\": 1e9", "field 'solverIterations': expected a number from 0 to 255"},
      {"templates/Bike0.json", "\"mass\": 170", "\"mass\": 1e38", "field 'mass': expected a number from"},
      {"templates/Bike0.json", "\"numOfGears\": 5", "\"numOfGears\": 0", "field 'engineSettings.numOfGears'"},
      {"templates/Bike0.json", "\"numOfGears\": 5", "\"numOfGears\": -2", "field 'engineSettings.numOfGears'"},
      {"templates/Bike0.json", "\"currentGear\": 1", "\"currentGear\": 99", "field 'engineSettings.currentGear'"},
      {"templates/Bike0.json", "\"radius\": 0.33", "\"radius\": 0", "component 'SphereCollider': field 'radius'"},
      {"templates/Bike0.json", "\"keys\": [\n            [\n              -1,", "\"keys\": [], \"x\": [[\n              -1,",
       "field 'engineSettings.accelerationCurve': a curve needs at least one key"},
      {"scenes/TestTrack.json", "\"fieldOfView\": 60", "\"fieldOfView\": 0", "component 'Camera': field 'fieldOfView'"},
      {"scenes/TestTrack.json", "\"nearClipPlane\": 0.1", "\"nearClipPlane\": 5000", "field 'nearClipPlane'"},
      {"scenes/TestTrack.json", "\"shadows\": 2", "\"shadows\": 7", "component 'Light': field 'shadows'"},
      {"scenes/TestTrack.json", "\"intensity\": 1.1", "\"intensity\": 1e39", "field 'intensity': the number 1e+39 is too large"},
  };
  for (const Case& c : cases) {
    // Made anew in each pass, so a case starts from the untouched content and sees one fault only.
    ContentCopy content;
    std::string text = content.read(c.file);
    const size_t at = text.find(c.from);
    // Without this check a change to the real content would leave a case with no text to replace,
    // and its position would be useless to replace().
    ASSERT_NE(at, std::string::npos) << c.file << " lacks " << c.from;
    // Only the first occurrence changes. The search text may stop in the middle of a line, as with
    // "mass": 170, and whatever follows it stays.
    content.write(c.file, text.replace(at, std::strlen(c.from), c.to));
    auto w = content.world();
    // A template's fault shows when the template is made, and a scene's when the scene loads.
    // Loading the track wouldn't do for the bike cases, since its bikes are spawned later, once
    // the session runs.
    if (std::string(c.file).rfind("templates/", 0) == 0) EXPECT_EQ(w->instantiate("Bike0"), nullptr) << c.to;
    else EXPECT_FALSE(w->loadSceneNow("TestTrack")) << c.to;
    // All errors are joined, so a case doesn't depend on how many are logged or in which order.
    // The file name is looked for separately from the field's message.
    std::string all;
    for (auto& e : w->log().errors()) all += e + "\n";
    EXPECT_NE(all.find(c.says), std::string::npos) << c.to << "\n" << all;
    EXPECT_NE(all.find(std::string(c.file) + ": "), std::string::npos) << all;
  }
}

TEST(Schema, ABoxColliderOfNoSizeIsRefused) {
  ContentCopy content;
  // The JSON is well formed and the Rigidbody's mass is an ordinary one, which leaves the zero
  // size as the reason for the refusal.
  content.write("scenes/Bad.json", R"({"objects": [{"name": "Crate", "components": [
      {"type": "Rigidbody", "mass": 10}, {"type": "BoxCollider", "size": [0, 0, 0]}]}]})");
  auto w = content.world();
  EXPECT_FALSE(w->loadSceneNow("Bad"));
  ASSERT_FALSE(w->log().errors().empty());
  EXPECT_NE(w->log().errors().back().find("scenes/Bad.json: object 'Crate' component 'BoxCollider': field 'size'"),
            std::string::npos)
      << w->log().errors().back();
}

namespace {

BinaryOptions assetOptions(World& w) {
  BinaryOptions o;
  o.world = &w;
  // Lifts the limits on list and text length, because a mesh can hold far longer lists than a
  // component does. With the limits out of the way, a truncated encoding has to be refused for
  // running out of bytes.
  o.maxList = o.maxText = SIZE_MAX;
  return o;
}

// The returned function holds a reference, so the asset must outlive it; the callers below use it
// within the same statement. One function serves dumping, encoding and decoding, as the visitor
// passed in decides whether reflect reads or writes.
template <class T>
std::function<void(Fields&)> fieldsOf(T& asset) {
  return [&asset](Fields& f) { asset.reflect(f); };
}

// One asset as the World loaded it: its JSON dump reads back into the same
// dump, its binary encoding decodes into the same encoding, half of it is refused.
template <class T, class Read>
void assetRoundTrips(World& w, const std::string& name, Read read) {
  // Adds the asset's name to each failure inside this function. A fatal failure here returns from
  // this function only, so the caller's loop goes on to the next asset.
  SCOPED_TRACE(name);
  std::shared_ptr<T> a;
  try {
    // A faulty asset file is reported by an exception. Catching it turns it into a failure of this
    // one asset and keeps the rest of the test running.
    a = w.assets().get<T>(name);
  } catch (const std::exception& e) {
    FAIL() << e.what();
  }
  ASSERT_NE(a, nullptr);
  const std::string first = dumpFields(fieldsOf(*a), &w);
  // The caller passes the parser because the types' fromJson functions differ: a material also
  // takes the world, and a mesh hands back an error text.
  std::shared_ptr<T> back = read(first);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(dumpFields(fieldsOf(*back), &w), first) << "JSON read -> write -> read changed the asset";

  const BinaryOptions o = assetOptions(w);
  ByteWriter out;
  encodeFields(out, fieldsOf(*a), o);
  const std::vector<uint8_t> bytes = out.take();
  // Starts from the type's defaults, so equal bytes after decoding show that the values came
  // through the encoding.
  T fresh;
  ByteReader in(bytes);
  EXPECT_TRUE(decodeFields(in, fieldsOf(fresh), o)) << in.error();
  EXPECT_TRUE(in.atEnd());
  ByteWriter again;
  encodeFields(again, fieldsOf(fresh), o);
  EXPECT_EQ(again.take(), bytes) << "binary encode -> decode changed the asset";
  // A separate object takes the truncated bytes. Unlike the component test there is no exception
  // for an empty encoding, so this relies on each asset type writing at least one byte.
  T other;
  ByteReader cut(bytes.data(), bytes.size() / 2);
  EXPECT_FALSE(decodeFields(cut, fieldsOf(other), o));
}

// Looks at one folder without going down into others, so listing "physics" doesn't pick up the
// meshes in "physics/meshes", which are another type and have a loop of their own.
std::vector<std::string> assetNames(const fs::path& dir) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".json") out.push_back(e.path().stem().string());
  return out;
}

}  // namespace

TEST(Schema, EveryAssetFileRoundTripsThroughJsonAndBinary) {
  auto w = std::make_unique<World>(ridetest::gameWorldOptions());
  const fs::path dir = MOTOGAME_CONTENT_DIR;
  size_t n = 0;
  for (const std::string& name : assetNames(dir / "physics")) {
    assetRoundTrips<PhysicsMaterial>(*w, name, [&](const std::string& j) { return PhysicsMaterial::fromJson(j, name); });
    ++n;
  }
  for (const std::string& name : assetNames(dir / "physics" / "meshes")) {
    assetRoundTrips<TriangleMesh>(*w, name, [&](const std::string& j) { return TriangleMesh::fromJson(j, name); });
    ++n;
  }
  for (const std::string& name : assetNames(dir / "materials")) {
    assetRoundTrips<Material>(*w, name, [&](const std::string& j) { return Material::fromJson(j, name, w.get()); });
    ++n;
  }
  for (const std::string& name : assetNames(dir / "meshes")) {
    assetRoundTrips<Mesh>(*w, name, [&](const std::string& j) {
      std::string error;
      auto m = Mesh::fromJson(j, error, name);
      // A mesh that can't be parsed comes back as null with the reason in the error text.
      // Reporting it here shows that reason; the null check in assetRoundTrips only stops the
      // asset.
      EXPECT_NE(m, nullptr) << error;
      return m;
    });
    ++n;
  }
  // Empty folders would let the four loops pass without checking anything. This is a total, so it
  // doesn't prove that each folder had files.
  EXPECT_GT(n, 4u);
}

// Numbers inside asset files have their ranges like a component's: each fault
// is refused naming the file, the asset and the field, and the game runs on.
TEST(Schema, BadAssetValuesAreContentErrors) {
  struct Case {
    const char* file;
    const char* from;  // text of the real file, replaced by...
    const char* to;
    const char* says;
  } cases[] = {
      {"physics/BikeFrontTyre.json", "\"staticFriction\": 1.2", "\"staticFriction\": 60",
       "field 'staticFriction': expected a number from 0 to 5"},
      {"physics/BikeFrontTyre.json", "\"dynamicFriction\": 1.0", "\"dynamicFriction\": -0.1", "field 'dynamicFriction'"},
      {"physics/Concrete.json", "\"bounciness\": 0.05", "\"bounciness\": 1.5", "field 'bounciness': expected a number from 0 to 1"},
      {"physics/BikeRearTyre.json", "\"Maximum\"", "\"Max\"", "field 'frictionCombine': 'Max' is not Average"},
      {"physics/Asphalt.json", "\"bounciness\": 0", "\"bounce\": 0", "field 'bounce': unknown field"},
      {"materials/Chrome.json", "\"smoothness\": 0.95", "\"smoothness\": 2", "field 'smoothness': expected a number from 0 to 1"},
      {"materials/Chrome.json", "[0.75, 0.76, 0.78]", "[0.75, 7.6, 0.78]", "field 'color': expected a number from 0 to 1"},
      {"materials/Chrome.json", "[0.75, 0.76, 0.78]", "\"#1g2g3g\"", "field 'color': expected a colour"},
      {"materials/Checker.json", "[10, 10]", "[1e9, 10]", "field 'textureScale': expected a number from"},
      {"materials/Sky.json", "\"_Exposure\": 1.0", "\"_Exposure\": 1e9", "field 'floats._Exposure': expected a number from"},
      {"materials/Sky.json", "\"_SkyTint\": [0.30", "\"_SkyTint\": [-3.0", "field 'colors._SkyTint': expected a number from 0 to 1"},
      {"materials/Sky.json", "\"shader\": \"Sky\"", "\"shader\": \"Glass\"", "field 'shader': must be Lit, Unlit or Sky"},
      {"meshes/Ramp.json", "\"positions\": [-2.0", "\"positions\": [-2e9", "field 'positions[0]': expected a number from -1000000 to 1000000"},
      {"meshes/RiderHelmet.json", "{\"colors\":[0.1", "{\"colors\":[7.1", "field 'colors[0]': expected a number from 0 to 1"},
      {"physics/meshes/CityHills_3_0.json", "\"vertices\":[[-469.5", "\"vertices\":[[-4e9", "field 'vertices[0]': expected a number from"},
      {"physics/meshes/CityHills_3_0.json", "{\"indices\":[0,", "{\"indices\":[-1,", "field 'indices[0]': expected a number from 0 to 2147483647"},
      {"physics/meshes/CityHills_3_0.json", "{\"indices\":[0,", "{\"indices\":[9999999,", "field 'indices': index 9999999 is past"},
  };
  // One copy serves all the cases here, so each pass must put its file back before the next;
  // otherwise a later case could meet two faults and get the message of the wrong one.
  ContentCopy content;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    const std::string original = content.read(c.file);
    std::string text = original;
    const size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.file << " lacks " << c.from;
    content.write(c.file, text.replace(at, std::strlen(c.from), c.to));
    // A new world for each case, so the asset is read from the file as just edited and not taken
    // from what an earlier case loaded.
    auto w = content.world();
    const std::string file = c.file;
    const std::string name = fs::path(file).stem().string();
    // Splits at the last slash: "physics/meshes/CityHills_3_0.json" gives the folder
    // "physics/meshes" and the name "CityHills_3_0". The folder then picks the asset type to ask
    // for.
    const std::string folder = file.substr(0, file.rfind('/'));
    std::string error;
    // If the bad value is accepted, nothing is thrown, the text stays empty and both searches
    // below fail. The last branch takes the "meshes" folder.
    try {
      if (folder == "physics") w->assets().get<PhysicsMaterial>(name);
      else if (folder == "physics/meshes") w->assets().get<TriangleMesh>(name);
      else if (folder == "materials") w->assets().get<Material>(name);
      else w->assets().get<Mesh>(name);
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_NE(error.find(file + ": object '" + name + "': "), std::string::npos) << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    content.write(c.file, original);
  }
  // Through a bike's tyre: the bike is refused, the game runs on, and a good
  // file makes the next one.
  const std::string tyre = content.read("physics/BikeFrontTyre.json");
  // The whole file becomes one field with a value far above its limit of 5. The Empty scene still
  // loads, since the tyre is first needed when a bike is made.
  content.write("physics/BikeFrontTyre.json", R"({"staticFriction": 60})");
  auto w = content.world();
  ASSERT_TRUE(w->loadSceneNow("Empty"));
  EXPECT_EQ(w->instantiate("Bike0"), nullptr);
  ASSERT_FALSE(w->log().errors().empty());
  // The message follows the chain of references: the bike's field, the asset it names, that
  // asset's file, and the field inside it.
  EXPECT_NE(w->log().errors().back().find("field 'wheelFrictionSettings.fPhysicMaterial': asset 'BikeFrontTyre': physics/BikeFrontTyre.json: "
                                          "object 'BikeFrontTyre': field 'staticFriction'"),
            std::string::npos)
      << w->log().errors().back();
  for (int i = 0; i < 10; ++i) w->frame(1 / 60.0f);
  content.write("physics/BikeFrontTyre.json", tyre);
  // The same world must now succeed, with only the file on disk changed. A failure remembered for
  // the tyre or for the bike's template would make this return null.
  EXPECT_NE(w->instantiate("Bike0"), nullptr);
}

// Sound, screen-layout and animation values a file may not hold: each is a
// content error naming the file, the object and the field; clips and
// controllers, which are files of their own, name theirs.
TEST(Schema, OutOfRangeAudioUiAndAnimationValuesAreContentErrors) {
  struct Case {
    // The object has this one component and gives only the fields shown. Where a reference is
    // needed, as in the sources of MultiParentConstraint, it names Probe itself, so it can be
    // resolved and the weight of 7 is the only fault.
    const char* component;  // one component on an object 'Probe'
    const char* says;
  } cases[] = {
      {R"({"type": "AudioSource", "volume": 2})", "component 'AudioSource': field 'volume': expected a number from 0 to 1"},
      {R"({"type": "AudioSource", "pitch": -1})", "field 'pitch': expected a number from 0 to 10"},
      {R"({"type": "AudioSource", "minDistance": 0})", "field 'minDistance'"},
      {R"({"type": "AudioSource", "maxDistance": 1e30})", "field 'maxDistance'"},
      {R"({"type": "AudioSource", "priority": 300})", "field 'priority': expected a number from 0 to 256"},
      {R"({"type": "AudioSource", "spatialBlend": 1.5})", "field 'spatialBlend'"},
      {R"({"type": "Canvas", "referenceResolution": [0, 720]})", "component 'Canvas': field 'referenceResolution'"},
      {R"({"type": "Canvas", "matchWidthOrHeight": 2})", "field 'matchWidthOrHeight'"},
      {R"({"type": "Canvas", "scaleFactor": 0})", "field 'scaleFactor'"},
      {R"({"type": "Text", "fontSize": 0})", "component 'Text': field 'fontSize'"},
      {R"({"type": "Button", "textSize": 1e6})", "component 'Button': field 'textSize'"},
      {R"({"type": "RectTransform", "anchorMin": [-1, 0]})", "field 'anchorMin': expected a number from 0 to 1"},
      {R"({"type": "RectTransform", "sizeDelta": [1e9, 10]})", "field 'sizeDelta'"},
      {R"({"type": "LayoutGroup", "paddingLeft": -5})", "field 'paddingLeft'"},
      {R"({"type": "InputField", "characterLimit": -1})", "field 'characterLimit'"},
      {R"({"type": "InputField", "contentType": "email"})", "field 'contentType': expected \"standard\""},
      {R"({"type": "FloatingJoystick", "deadZone": 3})", "field 'deadZone'"},
      {R"({"type": "FloatingJoystick", "axisOptions": "Diagonal"})", "field 'axisOptions'"},
      {R"({"type": "Dropdown", "value": -1})", "component 'Dropdown': field 'value'"},
      {R"({"type": "Animator", "speed": 1e4})", "component 'Animator': field 'speed'"},
      {R"({"type": "Rig", "weight": 2})", "component 'Rig': field 'weight': expected a number from 0 to 1"},
      {R"({"type": "MultiAimConstraint", "limits": [-270, 90]})", "field 'limits'"},
      {R"({"type": "TwoBoneIKConstraint", "hintWeight": -0.5})", "field 'hintWeight'"},
      {R"({"type": "MultiParentConstraint", "sources": [{"object": "Probe", "weight": 7}]})", "field 'sources[0].weight'"},
  };
  for (const Case& c : cases) {
    ContentCopy content;
    // The text added after the component closes the component list, the object, the object list
    // and the file, in that order.
    content.write("scenes/Bad.json", std::string(R"({"objects": [{"name": "Probe", "components": [)") + c.component + "]}]}");
    auto w = content.world();
    EXPECT_FALSE(w->loadSceneNow("Bad")) << c.component;
    std::string all;
    for (auto& e : w->log().errors()) all += e + "\n";
    EXPECT_NE(all.find(std::string("scenes/Bad.json: object 'Probe' ")), std::string::npos) << c.component << "\n" << all;
    EXPECT_NE(all.find(c.says), std::string::npos) << c.component << "\n" << all;
  }

  // A clip or controller file: the scene fails to load and the message names the file.
  struct AssetCase {
    // A clip or controller is reached through a chain: the scene's Animator names the controller
    // "Bad", and a state of it names a clip. The controller cases use the real clip MotoIdle, so
    // their only fault is in the controller.
    const char* file;
    const char* text;
    const char* says;
  } assets[] = {
      {"anim/clips/BadClip.json", R"({"length": 1, "tracks": [{"path": "Probe", "times": [0], "positions": [[1e39, 0, 0]]}]})",
       "anim/clips/BadClip.json: track 0 ('Probe'): field 'positions': expected a number from -10000 to 10000"},
      {"anim/clips/BadClip.json", R"({"length": 1e39, "tracks": []})", "anim/clips/BadClip.json: field 'length'"},
      {"anim/clips/BadClip.json", R"({"length": 1, "tracks": [{"path": "Probe", "times": [-1], "rotations": [[0, 0, 0]]}]})",
       "track 0 ('Probe'): field 'times': expected a number from 0 to 3600"},
      {"anim/controllers/Bad.json", R"({"layers": [{"name": "L", "states": [{"name": "S", "clip": "MotoIdle", "speed": 1e9}]}]})",
       "anim/controllers/Bad.json: layer 'L': state 'S': field 'speed': expected a number from -100 to 100"},
      {"anim/controllers/Bad.json", R"({"layers": [{"name": "L", "weight": 3, "states": [{"name": "S", "clip": "MotoIdle"}]}]})",
       "layer 'L': field 'weight'"},
      {"anim/controllers/Bad.json", R"({"layers": [{"name": "L", "states": [{"name": "S", "clip": "MotoIdle",
          "transitions": [{"to": "S", "exitTime": 1, "duration": -1}]}]}]})",
       "transition: field 'duration'"},
      {"anim/controllers/Bad.json", R"({"parameters": [{"name": "F", "default": 1e39}],
          "layers": [{"name": "L", "states": [{"name": "S", "clip": "MotoIdle"}]}]})",
       "parameter 'F': field 'default'"},
  };
  for (const AssetCase& a : assets) {
    ContentCopy content;
    content.write(a.file, a.text);
    // A clip case needs a sound controller whose state plays BadClip, or the bad file would never
    // be opened. For a controller case this writes the same text a second time, which changes
    // nothing.
    content.write("anim/controllers/Bad.json",
                  std::string(a.file).find("clips/") != std::string::npos
                      ? R"({"layers": [{"name": "L", "states": [{"name": "S", "clip": "BadClip"}]}]})"
                      : a.text);
    content.write("scenes/Bad.json", R"({"objects": [{"name": "Probe", "components": [{"type": "Animator", "controller": "Bad"}]}]})");
    auto w = content.world();
    EXPECT_FALSE(w->loadSceneNow("Bad")) << a.text;
    std::string all;
    for (auto& e : w->log().errors()) all += e + "\n";
    EXPECT_NE(all.find(a.says), std::string::npos) << a.text << "\n" << all;
  }
}
