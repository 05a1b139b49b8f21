#pragma once
// The "net" section of the run report: the session as this peer sees it.
namespace moto {
class World;
class JsonWriter;
}  // namespace moto

namespace moto::game {
void writeNetReport(World& world, JsonWriter& w);
}
