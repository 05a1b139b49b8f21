#pragma once
// The "workshop" section of the run report: whether the local player's bike is
// in the workshop, the chosen piece of each category and the colours of each
// paintable slot.
namespace moto {
class JsonWriter;
class World;
}  // namespace moto

namespace moto::game {
void writeWorkshopReport(World& world, JsonWriter& w);
}
