// A template compiled once per World and replayed for every instance (see Prefab.h).
#include "engine/scene/Prefab.h"

#include <algorithm>
#include <unordered_map>

#include "engine/scene/BinaryFields.h"
#include "engine/scene/ContentLibrary.h"
#include "engine/scene/World.h"

namespace moto {

namespace {


// Walks a component's fields for their shape, not their values: every field
// is wanted (content's transient ones too), values are passed over, records,
// lists and maps are entered.
class ShapeWalk : public Fields {
 public:
  bool reading() const override { return false; }
  bool textual() const override { return false; }
  bool wants(const FieldFlags&) const override { return true; }
  bool entersRecord(const FieldFlags&) const override { return true; }
  bool wantsEvents() const override { return true; }

  void value(const char*, bool&, const FieldFlags&) override { leaf(); }
  void value(const char*, int&, const FieldFlags&) override { leaf(); }
  void value(const char*, float&, const FieldFlags&) override { leaf(); }
  void value(const char*, std::string&, const FieldFlags&) override { leaf(); }
  void value(const char*, Vector2&, const FieldFlags&) override { leaf(); }
  void value(const char*, Vector3&, const FieldFlags&) override { leaf(); }
  void value(const char*, Quaternion&, const FieldFlags&) override { leaf(); }
  void value(const char*, Color&, const FieldFlags&) override { leaf(); }
  void value(const char*, Curve&, const FieldFlags&) override { leaf(); }
  void value(const char*, TemplateRef&, const FieldFlags&) override { leaf(); }
  void asset(const char*, std::type_index, const std::shared_ptr<void>&, std::function<void(std::shared_ptr<void>)>,
             const FieldFlags&) override {
    leaf();
  }
  [[noreturn]] void fail(const char* name, const std::string& problem) override {
    throw ContentError(std::string("field '") + (name ? name : "") + "': " + problem);
  }
  bool beginRecord(const char*, const FieldFlags&) override { return open(); }
  void endRecord() override { close(); }
  bool beginList(const char*, size_t&, const FieldFlags&) override { return open(); }
  void beginItem(size_t) override {}
  void endItem() override {}
  void endList() override { close(); }
  bool beginMap(const char*, std::vector<std::string>&, const FieldFlags&) override { return open(); }
  void endMap() override { close(); }

 protected:
  ShapeWalk() { offersWhole_ = true; }
  virtual void leaf() {}
  // Depth rises here and falls in `close`, so the walks below can tell a component's top-level
  // fields (depth 0) from what lies inside a record, list or map.
  virtual bool open() {
    ++depth_;
    return true;
  }
  virtual void close() { --depth_; }
  int depth_ = 0;  // records, lists and maps entered
};

// Walks a component read from its JSON and writes down how to copy it: where
// each top-level field lies in the object, and the objects its references name.
// A field outside the object (the reflect converts through a local), a value
// not declared through a field, or a reference out of the template leaves the
// component to the binary codec.
class CopyRecorder final : public ShapeWalk {
 public:
  using Part = Prefab::Part;
  CopyRecorder(const char* base, size_t size, const std::unordered_map<const GameObject*, uint32_t>& index, Part& part)
      : base_(base), size_(size), index_(index), part_(part) {}
  // A walk counts only if everything entered was also left and the last field announced through
  // `whole` was followed by its value.
  bool ok() const { return ok_ && depth_ == 0 && !pending_; }

  // Slots are the object's index plus one, with 0 for null: the object at index 4 gets slot 5. A
  // target outside the template clears `ok_`, so the component goes to the binary codec, whose
  // `writeReference` in `compile` reports the stray reference.
  void reference(const char*, GameObject* current, std::function<bool(GameObject*)>, const char*,
                 const FieldFlags&) override {
    uint32_t slot = 0;
    if (current) {
      auto it = index_.find(current);
      if (it == index_.end()) ok_ = false;
      else slot = it->second + 1;
    }
    // A reference that is itself a top-level field can be bound by offset alone. One found deeper
    // has no fixed offset, so its slot joins `refs` and the field being walked is flagged: a list
    // of three references in the third field adds three slots and sets `patch[2]`.
    if (depth_ == 0 && pendingBind_) {
      part_.binds.push_back({pendingOffset_, pendingBind_, slot});
    } else {
      part_.refs.push_back(slot);
      if (!part_.patch.empty()) part_.patch.back() = true;
    }
    leaf();
  }

 protected:
  // Called ahead of a field's value with the field's address. It adds one `patch` entry per
  // top-level field, copied and bound ones alike, because `RefPatcher` finds its entry by counting
  // the same calls.
  bool whole(const char*, void* field, FieldCopy copy, RefBind bind, const FieldFlags&) override {
    if (depth_ > 0) return false;
    pending_ = true;
    pendingBind_ = nullptr;
    part_.patch.push_back(false);
    const char* at = static_cast<const char*>(field);
    // An address outside the object has no offset that would hold in another instance.
    if (at < base_ || at >= base_ + size_) {
      ok_ = false;
    } else if (bind) {
      pendingBind_ = bind;
      pendingOffset_ = static_cast<size_t>(at - base_);
    } else if (!copy) {
      ok_ = false;
    } else {
      part_.copies.push_back({static_cast<size_t>(at - base_), copy});
    }
    return false;  // looked into: its references are written down
  }
  // A top-level value that `whole` didn't announce has no copy written down, so the component
  // can't be rebuilt from copies. Inside a record, list or map the enclosing field already covers
  // it.
  void leaf() override {
    if (depth_ > 0) return;
    if (!pending_) ok_ = false;
    pending_ = false;
    pendingBind_ = nullptr;
  }
  bool open() override {
    if (depth_ == 0 && !pending_) ok_ = false;
    return ShapeWalk::open();
  }
  // Leaving the outermost record, list or map completes the announced field, as `leaf` does for a
  // plain value.
  void close() override {
    ShapeWalk::close();
    if (depth_ == 0) pending_ = false;
  }

 private:
  const char* base_;
  size_t size_;
  const std::unordered_map<const GameObject*, uint32_t>& index_;
  Part& part_;
  bool pending_ = false;  // a top-level field was announced; its value follows
  RefBind pendingBind_ = nullptr;  // ... and it is a reference, at this offset
  size_t pendingOffset_ = 0;
  bool ok_ = true;
};

// Binds the references that a copied component holds deeper down (in
// records, lists, events) to the objects of the new instance, in the order the
// recorder met them; fields without such references are skipped.
class RefPatcher final : public ShapeWalk {
 public:
  using Part = Prefab::Part;
  RefPatcher(const Part& part, const std::vector<GameObject*>& objects) : part_(part), objects_(objects) {}
  // Both counters must end exactly at the recorded lengths. Anything else means this `reflect`
  // visited other fields than the recorded walk did, so slots may have gone to the wrong
  // references.
  bool ok() const { return ok_ && ref_ == part_.refs.size() && field_ == part_.patch.size(); }

  void reference(const char*, GameObject*, std::function<bool(GameObject*)> bind, const char*,
                 const FieldFlags&) override {
    if (ref_ >= part_.refs.size()) {
      ok_ = false;
      return;
    }
    // Slots are used up strictly in recorded order, so a skipped or extra reference would shift
    // all those after it.
    uint32_t slot = part_.refs[ref_++];
    if (!bind(slot ? objects_[slot - 1] : nullptr)) ok_ = false;
  }

 protected:
  // Returning true passes over a field with nothing to bind. Fields beyond the recorded ones are
  // passed over too, but still counted, so `ok` fails.
  bool whole(const char*, void*, FieldCopy, RefBind, const FieldFlags&) override {
    if (depth_ > 0) return false;
    size_t k = field_++;
    return k >= part_.patch.size() || !part_.patch[k];  // nothing deeper to bind: already copied
  }

 private:
  const Part& part_;
  const std::vector<GameObject*>& objects_;
  size_t field_ = 0, ref_ = 0;
  bool ok_ = true;
};

// Shared by the encoding in `compile` and the decoding in `replay`, so that both sides of a blob
// agree on which fields it holds.
BinaryOptions prefabOptions(World& world) {
  BinaryOptions o;
  o.select = FieldSelect::Content;
  o.world = &world;
  o.events = true;
  o.maxText = o.maxList = SIZE_MAX;
  return o;
}


}  // namespace

// Numbers the objects of the tree, then writes a node for each object and a part for each
// component. A component is first tried as a prototype through `CopyRecorder` and encoded to a
// blob if that fails. The tree has to stay alive until the last part is written, since `order`,
// `index` and the field addresses all point into it.
std::shared_ptr<const Prefab> Prefab::compile(World& world, GameObject* root, const std::string& file) {
  auto prefab = std::make_shared<Prefab>();
  prefab->file = file;
  std::vector<GameObject*> order;
  // `replay` looks up a node's parent among the objects it has already made, so parents must come
  // before their children here.
  collectSubtree(root, order);
  std::unordered_map<const GameObject*, uint32_t> index;
  for (size_t i = 0; i < order.size(); ++i) index[order[i]] = static_cast<uint32_t>(i);
  BinaryOptions o = prefabOptions(world);
  std::string problem;
  // Notes a stray reference instead of throwing on the spot, so that the tree is still destroyed
  // before the error goes out. The 0 written meanwhile is never replayed, because no prefab is
  // returned.
  o.writeReference = [&](ByteWriter& w, GameObject* target) {
    auto it = target ? index.find(target) : index.end();
    if (target && it == index.end()) problem = "a reference leads out of the template, to '" + target->path() + "'";
    w.varU(it == index.end() ? 0 : it->second + 1);
  };
  std::unordered_map<const void*, uint32_t> assetSlots;
  // Gives each distinct asset one slot, found by its address: two components sharing the first
  // asset met both write 1, and 0 stands for none. The pointer kept in `assets` holds the asset
  // alive, so its address can't come to mean another one.
  o.writeAsset = [&](ByteWriter& w, std::type_index, const std::shared_ptr<void>& a) {
    if (!a) {
      w.varU(0);
      return;
    }
    auto [it, added] = assetSlots.emplace(a.get(), static_cast<uint32_t>(prefab->assets.size()));
    if (added) prefab->assets.push_back(a);
    w.varU(it->second + 1);
  };
  for (GameObject* g : order) {
    Prefab::Node n;
    n.name = g->name();
    n.tag = g->tag();
    n.templateName = g->templateName();
    n.layer = g->layer();
    n.active = g->activeSelf();
    n.persistent = g->keptAcrossScenes();
    n.position = g->transform().localPosition();
    n.rotation = g->transform().localRotation();
    n.scale = g->transform().localScale();
    // The root gets -1 even if it has a parent in the world, since each instance is given its own
    // parent.
    n.parent = g == root ? -1 : static_cast<int>(index.at(&g->transform().parent()->gameObject()));
    n.childCount = static_cast<uint32_t>(g->transform().childCount());
    n.tagged = n.tag != "Untagged";
    n.firstPart = static_cast<uint32_t>(prefab->parts.size());
    for (auto& c : g->components()) {
      Prefab::Part p;
      p.type = c->typeName();
      p.factory = world.registry().factory(p.type);
      p.enabled = c->enabled();
      const size_t size = world.registry().objectSize(std::type_index(typeid(*c)));
      // Without a factory no prototype can be made, and without a size field addresses can't be
      // checked, so such a component goes straight to the blob.
      if (p.factory && size) {
        // The cast to void gives the start of the most derived object, wherever its `Component`
        // base lies. Offsets are measured from there, so the prototype and each new component must
        // be addressed the same way.
        const char* base = static_cast<const char*>(dynamic_cast<const void*>(c.get()));
        CopyRecorder rec(base, size, index, p);
        c->reflect(rec);
        if (rec.ok()) {
          // The prototype is a separate object because the component read here goes away with the
          // tree. References inside the copied fields are bound anew for each instance by
          // `RefPatcher`.
          p.proto = (*p.factory)();
          char* to = static_cast<char*>(dynamic_cast<void*>(p.proto.get()));
          for (const Prefab::Part::Copy& cp : p.copies) cp.copy(to + cp.offset, base + cp.offset);
          p.needsPatch = std::find(p.patch.begin(), p.patch.end(), true) != p.patch.end();
        } else {
          // A failed walk leaves half its notes behind. They are dropped so that the part is
          // described by its blob alone, and the null `proto` tells `replay` which way to go.
          p.copies.clear();
          p.binds.clear();
          p.refs.clear();
          p.patch.clear();
        }
      }
      if (!p.proto) {
        ByteWriter w;
        encodeFields(w, [&](Fields& f) { c->reflect(f); }, o);
        p.blob = w.take();
      }
      prefab->parts.push_back(std::move(p));
    }
    // A node's parts lie side by side: if the first node has two and the second three, the second
    // gets `firstPart` 2 and `partCount` 3, covering parts 2 to 4.
    n.partCount = static_cast<uint32_t>(prefab->parts.size()) - n.firstPart;
    prefab->nodes.push_back(std::move(n));
  }
  world.destroyImmediate(root);
  if (!problem.empty()) throw ContentError(file + ": " + problem);
  return prefab;
}

// Works in two passes: the first makes all objects and components and copies plain fields, the
// second binds references, which may lead to objects later in the order. `rotation` must be given
// whenever `position` is. A throw doesn't undo what was built; `objects` then lists what was made
// so far, with null for the rest.
GameObject* Prefab::replay(World& world, GameObject* parent, const Vector3* position, const Quaternion* rotation,
                           std::vector<GameObject*>& objects, std::vector<Component*>& parts) const {
  const Prefab& p = *this;
  objects.assign(p.nodes.size(), nullptr);
  parts.assign(p.parts.size(), nullptr);
  for (size_t i = 0; i < p.nodes.size(); ++i) {
    const Prefab::Node& n = p.nodes[i];
    GameObject* g = world.createSilent(n.name, n.parent < 0 ? parent : objects[static_cast<size_t>(n.parent)]);
    objects[i] = g;
    g->transform_.children_.reserve(n.childCount);
    g->components_.reserve(n.partCount);
    if (n.tagged) g->setTag(n.tag);
    if (!n.templateName.empty()) g->setTemplateName(n.templateName);
    g->setLayer(n.layer);
    // Posed before it has children, so no change runs down a tree; the
    // rotation was already normalised when the template was read.
    Transform& t = g->transform_;
    t.localPosition_ = n.position;
    t.localRotation_ = n.rotation;
    t.localScale_ = n.scale;
    t.markDirty();
    // World values, converted through the parent. They replace the position and rotation just set
    // on the root, while its local scale stays the template's.
    if (i == 0 && position) t.setPositionAndRotation(*position, *rotation);
    if (!n.active) g->setActive(false);
    if (n.persistent) g->keepAcrossScenes();
    for (uint32_t k = n.firstPart; k < n.firstPart + n.partCount; ++k) {
      const Prefab::Part& part = p.parts[k];
      std::unique_ptr<Component> c = part.factory ? (*part.factory)() : world.registry().create(part.type);
      if (!c) throw ContentError(file + ": unknown component type '" + part.type + "'");
      if (part.proto) {
        char* to = static_cast<char*>(dynamic_cast<void*>(c.get()));
        const char* from = static_cast<const char*>(dynamic_cast<const void*>(part.proto.get()));
        // The offsets hold only for the exact type of the prototype, which is why both objects
        // come from the same factory.
        for (const Prefab::Part::Copy& cp : part.copies) cp.copy(to + cp.offset, from + cp.offset);
      }
      c->setEnabled(part.enabled);
      c->typeName_ = part.type;  // already the registered name: no look-up
      parts[k] = g->attach(std::move(c), part.type);
    }
  }
  // Every object and component exists: references and event targets bind as
  // the fields are replayed.
  BinaryOptions o = prefabOptions(world);
  o.readReference = [&](ByteReader& r) -> GameObject* {
    // Slots run from 0 to the number of objects, so the bound is the size itself and not one less.
    uint64_t i = r.varU(objects.size(), "an object slot");
    return i == 0 ? nullptr : objects[i - 1];
  };
  o.readAsset = [&](ByteReader& r, std::type_index) -> std::shared_ptr<void> {
    uint64_t i = r.varU(p.assets.size(), "an asset slot");
    return i == 0 ? nullptr : p.assets[i - 1];
  };
  for (size_t i = 0; i < p.nodes.size(); ++i) {
    const Prefab::Node& n = p.nodes[i];
    for (uint32_t k = n.firstPart; k < n.firstPart + n.partCount; ++k) {
      Component* c = parts[k];
      if (p.parts[k].proto) {
        char* to = static_cast<char*>(dynamic_cast<void*>(c));
        for (const Prefab::Part::Bind& b : p.parts[k].binds)
          if (!b.bind(to + b.offset, b.slot ? objects[b.slot - 1] : nullptr))
            throw ContentError(file + ": object '" + objects[i]->path() + "' component '" +
                               p.parts[k].type + "': a reference no longer finds what it needs");
        // Without deeper references the component is complete, and a walk through its fields is
        // saved.
        if (!p.parts[k].needsPatch) continue;
        RefPatcher patcher(p.parts[k], objects);
        c->reflect(patcher);
        if (!patcher.ok())
          throw ContentError(file + ": object '" + objects[i]->path() + "' component '" +
                             p.parts[k].type + "': its references don't fit its fields");
        continue;
      }
      // Blobs are decoded only now because their references and assets resolve through the
      // callbacks above, which need the finished `objects`.
      ByteReader r(p.parts[k].blob);
      if (!decodeFields(r, [c](Fields& f) { c->reflect(f); }, o))
        throw ContentError(file + ": object '" + objects[i]->path() + "' component '" +
                           p.parts[k].type + "': " + r.error());
    }
  }
  return objects[0];
}

}  // namespace moto
