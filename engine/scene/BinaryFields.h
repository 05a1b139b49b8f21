#pragma once
// The binary codec of saves, the state hash and the networked layer, over the
// fields that reflect methods declare (Fields.h). Values go out in declaration
// order with no names: ints zigzag varints, floats four bytes, texts and lists a
// varint length first, records inline, curves their keys, templates and assets
// their names; references through the options' codec (default: the object's
// World path as a text). Decoding checks every length and range against the
// data and the field's flags; the first problem sticks in the ByteReader and
// decoding stops touching the target.
//
//   ByteWriter w;
//   encodeValue(w, settings);                       // any reflected value
//   encodeFields(w, [&](Fields& f) { bike.reflect(f); }, {.select = FieldSelect::Networked});
//   ByteReader r(w.data());
//   decodeValue(r, copy);  if (!r.ok()) log(r.error());
#include <functional>
#include <memory>
#include <typeindex>

#include "engine/core/ByteReader.h"
#include "engine/core/ByteWriter.h"
#include "engine/scene/Fields.h"

namespace moto {

class World;
class GameObject;

enum class FieldSelect {
  State,      // every field but transient ones: saves and the state hash
  Networked,  // networked fields only (and every field of a networked record)
  Content,    // every field, transient ones too: what content sets (prefabs)
};

struct BinaryOptions {
  FieldSelect select = FieldSelect::State;
  // Resolves assets by name and, by default, references by path. Without a
  // World, assets and references are written as names and paths but cannot be
  // decoded (an error).
  World* world = nullptr;
  // How references travel; the networked layer sends its object ids instead.
  std::function<void(ByteWriter&, GameObject*)> writeReference;
  std::function<GameObject*(ByteReader&)> readReference;
  // How assets travel; default: by the name the World's asset store knows.
  std::function<void(ByteWriter&, std::type_index, const std::shared_ptr<void>&)> writeAsset;
  std::function<std::shared_ptr<void>(ByteReader&, std::type_index)> readAsset;
  // Events' bound calls too (content wiring, not state: prefabs only).
  bool events = false;
  // Longest text and list accepted when decoding.
  size_t maxText = 1 << 16;
  size_t maxList = 1 << 16;
};

void encodeFields(ByteWriter& out, const std::function<void(Fields&)>& reflect, const BinaryOptions& options = {});
// False (with the reason in in.error()) on truncated, malformed or out-of-range data.
bool decodeFields(ByteReader& in, const std::function<void(Fields&)>& reflect, const BinaryOptions& options = {});

// One value of any type a reflect method may list (numbers, texts, vectors,
// records, lists...).
template <class T>
void encodeValue(ByteWriter& out, const T& value, const BinaryOptions& options = {}) {
  encodeFields(out, [&](Fields& f) { f(nullptr, const_cast<T&>(value)); }, options);
}
template <class T>
bool decodeValue(ByteReader& in, T& value, const BinaryOptions& options = {}) {
  return decodeFields(in, [&](Fields& f) { f(nullptr, value); }, options);
}

}  // namespace moto
