// The visitors over one field declaration: the binary codec (round trip,
// selection by flags, refusing bad data) and the JSON dump.
#include <gtest/gtest.h>

#include "engine/scene/BinaryFields.h"
#include "engine/scene/JsonDump.h"
#include "engine/scene/World.h"

using namespace moto;

namespace {

// The codec writes an enum as a variable-length integer, which is why upToPaint puts a varI in
// this place.
enum class Mode { Off, Slow, Fast };

// Its encoded form is 16 bytes: 4 for radius and 12 for the three floats of axle. None of its
// fields is marked networked, so what happens to them in a networked selection depends on the flag
// of the field that holds the record.
struct Wheel {
  float radius = 0.3f;
  Vector3 axle;
  void reflect(Fields& f) {
    f("radius", radius, field::range(0, 2));
    f("axle", axle);
  }
  bool operator==(const Wheel&) const = default;
};

struct Machine {
  int gear = 0;
  float speed = 0;
  bool lit = false;
  std::string name;
  Mode mode = Mode::Off;
  Quaternion turn;
  Color paint;
  Curve torque;
  Wheel front;
  std::vector<Wheel> spares;
  std::vector<int> ids;
  std::vector<bool> switches;
  TemplateRef plate;
  float lean = 0;    // networked
  Wheel shown;       // a networked record: every field goes
  float cache = 0;   // transient
  // The order of these calls is the order of the values in the binary data, which holds no field
  // names. Moving a field, or adding one ahead of paint, changes the format, and upToPaint has to
  // change with it.
  void reflect(Fields& f) {
    f("gear", gear, field::range(-1, 6));
    f("speed", speed);
    f("lit", lit);
    f("name", name);
    f("mode", mode);
    f("turn", turn);
    f("paint", paint);
    f("torque", torque);
    f("front", front);
    f("spares", spares);
    f("ids", ids);
    f("switches", switches);
    f("plate", plate);
    f("lean", lean, field::networked | field::range(-90, 90));
    f("shown", shown, field::networked);
    f("cache", cache, field::transient);
  }
};

// The values are chosen to differ from the defaults, so a field that the codec skips cannot match
// by chance. gear sits on the lower end of its range, which also tests a negative number.
Machine sample() {
  Machine m;
  m.gear = -1;
  m.speed = 31.25f;
  m.lit = true;
  m.name = "Bike0";
  m.mode = Mode::Fast;
  m.turn = Quaternion::euler(10, 20, 30);
  m.paint = {0.1f, 0.2f, 0.3f, 0.5f};
  // The infinite tangent has to survive the round trip. Infinity equals itself, so same() can
  // still compare it with ==.
  m.torque = Curve({{0, 1, 0, 0.5f}, {2, 3, 0.5f, INFINITY}});
  m.front = {0.35f, {1, 2, 3}};
  m.spares = {{0.3f, {0, 1, 0}}, {0.4f, {0, 0, 1}}};
  m.ids = {5, -7, 1 << 30};
  m.switches = {true, false, true};
  m.plate.name = "NamePlate";
  m.lean = 12.5f;
  m.shown = {0.5f, {4, 5, 6}};
  m.cache = 99;
  return m;
}

// Leaves out cache, which is transient and so differs after a round trip. Curve keys are compared
// one by one, and only when both curves have the same number, so the index stays valid for both.
bool same(const Machine& a, const Machine& b) {
  bool keys = a.torque.keys().size() == b.torque.keys().size();
  for (size_t i = 0; keys && i < a.torque.keys().size(); ++i) {
    auto &x = a.torque.keys()[i], &y = b.torque.keys()[i];
    keys = x.time == y.time && x.value == y.value && x.inTangent == y.inTangent && x.outTangent == y.outTangent;
  }
  return keys && a.gear == b.gear && a.speed == b.speed && a.lit == b.lit && a.name == b.name && a.mode == b.mode &&
         a.turn == b.turn && a.paint == b.paint && a.front == b.front && a.spares == b.spares && a.ids == b.ids &&
         a.switches == b.switches && a.plate == b.plate && a.lean == b.lean && a.shown == b.shown;
}

}  // namespace

TEST(BinaryFields, EveryKindOfFieldRoundTripsExceptTransientOnes) {
  Machine m = sample();
  ByteWriter w;
  encodeValue(w, m);
  Machine back;
  ByteReader r(w.data());
  ASSERT_TRUE(decodeValue(r, back)) << r.error();
  // Leftover bytes would mean that the reader and the writer disagree about the layout.
  EXPECT_TRUE(r.atEnd());
  EXPECT_TRUE(same(m, back));
  EXPECT_EQ(back.cache, 0) << "transient fields are not saved";
  // The same state encodes to the same bytes (the state hash relies on it).
  ByteWriter again;
  // back.cache is 0 while m.cache is 99, so equal bytes also show that the transient field has no
  // influence on them.
  encodeValue(again, back);
  EXPECT_EQ(again.data(), w.data());
}

TEST(BinaryFields, TheNetworkedSelectionSendsOnlyNetworkedFields) {
  Machine m = sample();
  ByteWriter w;
  // The bytes do not say which selection made them: the 20 bytes below are all field data. The
  // reader must therefore be given the same selection.
  encodeValue(w, m, {.select = FieldSelect::Networked});
  EXPECT_EQ(w.size(), 4u + 4 + 12) << "lean, then the networked record's radius and axle";
  Machine back;
  ByteReader r(w.data());
  ASSERT_TRUE(decodeValue(r, back, {.select = FieldSelect::Networked})) << r.error();
  EXPECT_EQ(back.lean, m.lean);
  EXPECT_EQ(back.shown, m.shown);
  // m.speed is 31.25, so 0 shows that decoding left the unselected field at its default.
  EXPECT_EQ(back.speed, 0) << "not networked";
}

namespace {
// Writes valid values for gear, speed, lit, name and mode, then eight floats: four for turn and
// four for paint. What a caller appends is read as torque. The decoder must accept the all-zero
// rotation, or the cases built on this would stop at an earlier error.
void upToPaint(ByteWriter& o) {
  o.varI(0);
  o.f32(0);
  o.boolean(false);
  o.text("");
  o.varI(0);
  for (int i = 0; i < 8; ++i) o.f32(0);
}
}  // namespace

TEST(BinaryFields, TruncatedCorruptedOrOutOfRangeDataIsRefusedNeverACrash) {
  ByteWriter w;
  Machine m = sample();
  encodeValue(w, m);
  const auto& full = w.data();
  // Tries each shorter prefix, from no bytes up to one byte short. The full length is left out
  // because it decodes.
  for (size_t n = 0; n < full.size(); ++n) {
    Machine back;
    ByteReader r(full.data(), n);
    EXPECT_FALSE(decodeValue(r, back)) << "accepted " << n << " of " << full.size() << " bytes";
    EXPECT_FALSE(r.error().empty());
  }
  // Flipped bytes either decode to something within the declared ranges or
  // are refused; lengths that claim more than is there never allocate it.
  uint32_t seed = 12345;
  for (int round = 0; round < 2000; ++round) {
    auto bytes = full;
    for (int k = 0; k < 3; ++k) {
      // The fixed seed and the unsigned wrap-around give the same 2000 rounds in each run, so a
      // failure can be repeated.
      seed = seed * 1664525u + 1013904223u;
      // The lowest bits of such a generator repeat after a short period, so the position comes
      // from bit 8 upwards and the value from the top byte. A round may write a byte that was
      // already there, so acceptance alone is no error.
      bytes[(seed >> 8) % bytes.size()] = static_cast<uint8_t>(seed >> 24);
    }
    Machine back;
    ByteReader r(bytes);
    if (decodeValue(r, back)) {
      EXPECT_GE(back.gear, -1);
      EXPECT_LE(back.gear, 6);
      // A NaN would fail this comparison too, so the range check has to refuse it along with large
      // values.
      EXPECT_LE(std::abs(back.lean), 90);
    }
  }
  // Each case writes only as much as the decoder needs to reach the fault. The expected text then
  // tells a refusal for that fault from one for data that ends too soon.
  struct Case {
    void (*write)(ByteWriter&);
    const char* error;
  } cases[] = {
      {[](ByteWriter& o) { o.varI(7); }, "field 'gear': value 7"},
      {[](ByteWriter& o) { o.varI(int64_t(1) << 40); }, "outside 32 bits"},
      // gear .. paint, an empty curve, then a front wheel too big.
      {[](ByteWriter& o) { upToPaint(o); o.varU(0); o.f32(5); }, "field 'front.radius'"},
      {[](ByteWriter& o) { upToPaint(o); o.varU(1000000); }, "curve's key count"},
  };
  for (auto& c : cases) {
    ByteWriter bad;
    c.write(bad);
    Machine back;
    ByteReader r(bad.data());
    EXPECT_FALSE(decodeValue(r, back));
    EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
  }
}

namespace {
struct Holder : Component {
  Ref<GameObject> target;
  Ref<Holder> partner;
  float value = 0;
  void reflect(Fields& f) override {
    f("target", target);
    f("partner", partner);
    f("value", value);
  }
};
}  // namespace

TEST(BinaryFields, ReferencesTravelAsPathsAndMustResolve) {
  WorldOptions o;
  o.consoleLog = false;
  World w(o);
  GameObject* a = w.createObject("A");
  GameObject* b = w.createObject("B", a);
  Holder* h = a->addComponent<Holder>();
  Holder* hb = b->addComponent<Holder>();
  h->target = b;
  h->partner = hb;
  h->value = 3;
  ByteWriter out;
  BinaryOptions opt;
  // Paths can only be turned back into objects within a World, so the options that decode the
  // references carry it.
  opt.world = &w;
  encodeFields(out, [&](Fields& f) { h->reflect(f); }, opt);

  // b now has two Holders. The partner path must still lead to hb, the first of them, and not to
  // the copy being filled.
  Holder* copy = b->addComponent<Holder>();
  ByteReader r(out.data());
  ASSERT_TRUE(decodeFields(r, [&](Fields& f) { copy->reflect(f); }, opt)) << r.error();
  EXPECT_EQ(copy->target.get(), b);
  EXPECT_EQ(copy->partner.get(), hb);
  EXPECT_EQ(copy->value, 3);

  // The path now names an object without the component the field needs.
  hb->gameObject().setName("Renamed");
  // The saved path to A's child B now leads to this object. target still resolves, since any
  // object will do there, but partner needs a Holder and fails, which is why the error names that
  // field.
  GameObject* plain = w.createObject("B", a);
  (void)plain;
  ByteReader again(out.data());
  EXPECT_FALSE(decodeFields(again, [&](Fields& f) { copy->reflect(f); }, opt));
  EXPECT_NE(again.error().find("field 'partner'"), std::string::npos) << again.error();

  // The JSON dump writes the same references as paths from the tree's top.
  std::string dump = dumpObject(*a);
  // The dump works out the path when it is called, so it shows the new name, while the bytes in
  // out keep the old one.
  EXPECT_NE(dump.find("\"target\": \"A/Renamed\""), std::string::npos) << dump;
}
