/*
 * Draws a panel of live figures over the UI: a frame-time graph, component and phase times,
 * rendering, physics, network and online services. The UI system's overlay event calls paint,
 * which handles the F3 key, then has sample record the newest frame and traffic, then has lines
 * turn those records into text. Sampling and profiling run only while the panel is shown, so
 * showing it starts the history afresh.
 */
#include "game/ui/DebugOverlay.h"

#include <algorithm>
#include <cstdio>

#include "engine/input/Input.h"
#include "engine/input/Screen.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/render/Renderer.h"
#include "engine/scene/World.h"
#include "engine/ui/UiPainter.h"
#include "engine/ui/UiSystem.h"
#include "game/online/OnlineServices.h"
#include "net/NetworkManager.h"

namespace moto::game {

namespace {

// Text beyond 255 characters is cut off, not overrun. A std::string must be passed as c_str(),
// since the arguments go straight to snprintf.
std::string format(const char* fmt, auto... args) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

double ms(double seconds) { return seconds * 1000.0; }

}  // namespace

DebugOverlay::DebugOverlay(World& world) : world_(world) {
  // The callback captures this, so the subscription is kept in a member and not left to outlive
  // the overlay.
  paint_ = world_.get<UiSystem>().onPaintOverlay.scoped([this](UiPainter& p) { paint(p); });
}

void DebugOverlay::setVisible(bool on) {
  visible_ = on;
  world_.setProfiling(on);
  if (on) {
    filled_ = next_ = 0;
    // A negative time means no earlier sample: the first one after showing only stores the byte
    // counts, so traffic from the hidden time isn't turned into a rate.
    lastSampleTime_ = -1;
  }
}

void DebugOverlay::sample() {
  const double frame = world_.lastFrameProfile().total;
  if (frame <= 0) return;  // no frame measured yet
  // frameMs_ is a ring: next_ is the slot to write, and filled_ grows to kHistory and stays there
  // while the oldest entries are overwritten.
  frameMs_[next_] = static_cast<float>(ms(frame));
  next_ = (next_ + 1) % kHistory;
  filled_ = std::min(filled_ + 1, kHistory);

  const net::NetStats s = world_.get<net::NetworkManager>().stats();
  const double now = world_.time().realtimeSinceStartup();
  if (lastSampleTime_ >= 0 && now > lastSampleTime_) {
    // Smoothed over about half a second, so the figures can be read.
    const double dt = now - lastSampleTime_, k = std::min(1.0, dt / 0.5);
    // Each step closes a share k of the gap to the newest rate. With dt 0.1 s, k is 0.2, so 1000
    // bytes (10000 a second) lift a figure of 0 to 2000. The cap of 1 keeps a frame longer than
    // half a second from overshooting.
    bytesInPerSecond_ += k * (static_cast<double>(s.bytesReceived - lastBytesIn_) / dt - bytesInPerSecond_);
    bytesOutPerSecond_ += k * (static_cast<double>(s.bytesSent - lastBytesOut_) / dt - bytesOutPerSecond_);
  }
  // The list is rebuilt each time, so a peer that left drops out and a new one starts with rates
  // of 0.
  std::vector<PeerRate> rates;
  for (const net::PeerStats& p : s.peers) {
    PeerRate r{p.client, p.traffic.bytesReceived, p.traffic.bytesSent, 0, 0, p.traffic.roundTripMs};
    auto was = std::find_if(peers_.begin(), peers_.end(), [&](const PeerRate& o) { return o.client == p.client; });
    // A count lower than last time means the counter began again; the difference would be
    // meaningless, so the rates restart at 0.
    if (was != peers_.end() && lastSampleTime_ >= 0 && now > lastSampleTime_ && r.lastIn >= was->lastIn &&
        r.lastOut >= was->lastOut) {
      const double dt = now - lastSampleTime_, k = std::min(1.0, dt / 0.5);
      r.inPerSecond = was->inPerSecond + k * (static_cast<double>(r.lastIn - was->lastIn) / dt - was->inPerSecond);
      r.outPerSecond = was->outPerSecond + k * (static_cast<double>(r.lastOut - was->lastOut) / dt - was->outPerSecond);
    }
    rates.push_back(r);
  }
  peers_ = std::move(rates);
  // Stored last, because both rate calculations above need the previous time.
  lastSampleTime_ = now;
  lastBytesIn_ = s.bytesReceived;
  lastBytesOut_ = s.bytesSent;
}

std::vector<std::string> DebugOverlay::lines() const {
  std::vector<std::string> out;
  const World::FrameProfile& p = world_.lastFrameProfile();
  float worst = 0, sum = 0;
  for (size_t i = 0; i < filled_; ++i) {
    worst = std::max(worst, frameMs_[i]);
    sum += frameMs_[i];
  }
  // The frame rate comes from the mean of the history, not the last frame: 10 ms and 30 ms average
  // 20 ms, shown as 50 fps. With no history yet the last frame stands in.
  const double mean = filled_ ? sum / static_cast<double>(filled_) : ms(p.total);
  out.push_back(format("frame %.2f ms (%.0f fps), worst %.2f ms of the last %zu", ms(p.total),
                       mean > 0 ? 1000.0 / mean : 0.0, static_cast<double>(worst), filled_));
  out.push_back(format("components: fixed %.2f  update %.2f  routines %.2f  late %.2f  end %.2f ms", ms(p.fixedUpdate),
                       ms(p.update), ms(p.routines), ms(p.lateUpdate), ms(p.endOfFrame)));
  // The phases that took the most, up to five.
  std::vector<std::pair<double, size_t>> phases;
  // Each time is paired with its index, so the phase can still be named after sorting.
  for (size_t i = 0; i < p.phase.size(); ++i)
    if (p.phase[i] > 0) phases.emplace_back(p.phase[i], i);
  std::sort(phases.begin(), phases.end(), [](auto& a, auto& b) { return a.first > b.first; });
  std::string top = "phases:";
  for (size_t i = 0; i < std::min<size_t>(5, phases.size()); ++i)
    top += format(" %s %.2f", phaseName(Phase(static_cast<uint8_t>(phases[i].second))), ms(phases[i].first));
  out.push_back(top + (phases.empty() ? " -" : " ms"));

  const RenderStats& r = world_.get<Renderer>().stats();
  out.push_back(format("drawn: %d draw calls (%d for shadows), %lld triangles, %d of %d renderers", r.drawCalls,
                       r.shadowDrawCalls, static_cast<long long>(r.triangles), r.visibleRenderers,
                       r.visibleRenderers + r.culledRenderers));
  const PhysicsWorld& ph = world_.get<PhysicsWorld>();
  out.push_back(format("physics: %zu bodies, %zu contacts, %zu joints; %zu routines", ph.bodyCount(), ph.contactCount(),
                       ph.jointCount(), world_.routines().count()));

  const net::NetworkManager& nm = world_.get<net::NetworkManager>();
  // The first match wins, so host has to be asked before the server and client roles it may also
  // report.
  const char* role = nm.isHost() ? "host" : nm.isServer() ? "server" : nm.isClient() ? "client" : "offline";
  const size_t players = nm.connectedClients().size();
  out.push_back(format("network: %s, %zu %s, %zu objects, in %.1f kB/s, out %.1f kB/s", role, players,
                       players == 1 ? "player" : "players", nm.spawnedObjects().size(), bytesInPerSecond_ / 1000.0,
                       bytesOutPerSecond_ / 1000.0));
  const net::NetStats s = nm.stats();
  // Appended to the network line, and only once something has been refused.
  if (s.malformed) out.back() += format(", %llu refused", static_cast<unsigned long long>(s.malformed));
  // Each other peer, a line each (a room holds a handful; a server more, so the list stops).
  constexpr size_t kPeerLines = 8;
  for (size_t i = 0; i < std::min(kPeerLines, peers_.size()); ++i) {
    const PeerRate& r = peers_[i];
    const std::string who = r.client == net::kServerClientId ? std::string("host") : format("client %llu", static_cast<unsigned long long>(r.client));
    // A negative round trip has no figure to show and becomes a dash.
    const std::string trip = r.roundTripMs >= 0 ? format("%d ms", r.roundTripMs) : std::string("-");
    out.push_back(format("  %s: in %.1f kB/s, out %.1f kB/s, round trip %s", who.c_str(), r.inPerSecond / 1000.0,
                         r.outPerSecond / 1000.0, trip.c_str()));
  }
  if (peers_.size() > kPeerLines) out.push_back(format("  and %zu more", peers_.size() - kPeerLines));

  auto& online = world_.get<OnlineServices>();
  if (!online.configured()) out.push_back("services: not configured");
  else out.push_back(format("services: %d calls pending", online.client().pendingCalls()));
  return out;
}

void DebugOverlay::paint(UiPainter& painter) {
  // Read before the visibility test, as a hidden panel could otherwise never be opened by the key.
  if (world_.get<Input>().getKeyDown(Key::F3)) toggle();
  if (!visible_) return;
  sample();
  const Screen& screen = world_.get<Screen>();
  // Sizes are laid out for a height of 720 and only grow: at 1080 the scale is 1.5 and the panel
  // 840 wide.
  const float scale = std::max(1.0f, static_cast<float>(screen.height) / 720.0f);
  const float pad = 8 * scale, lineHeight = 17 * scale, graphHeight = 60 * scale, width = 560 * scale;
  const std::vector<std::string> text = lines();
  // The three pads lie above the graph, between graph and text, and below the text.
  const float height = pad * 3 + graphHeight + lineHeight * static_cast<float>(text.size());
  const ScreenRect panel{pad, pad, width, height};
  painter.fillRect(panel, Color{0.02f, 0.03f, 0.05f, 0.82f}, 4 * scale);

  // The graph: one bar a frame, oldest on the left; the line is 60 frames a
  // second; the top is 50 ms, or more when frames take longer.
  const ScreenRect graph{panel.x + pad, panel.y + pad, width - 2 * pad, graphHeight};
  painter.fillRect(graph, Color{0.1f, 0.12f, 0.16f, 1});
  float top = 50.0f;
  // The tenth on top leaves headroom: a frame of 80 ms raises the scale to 88.
  for (size_t i = 0; i < filled_; ++i) top = std::max(top, frameMs_[i] * 1.1f);
  const float bar = graph.width / static_cast<float>(kHistory);
  for (size_t i = 0; i < filled_; ++i) {
    // Counts from the oldest entry. kHistory is added before subtracting so the unsigned sum can't
    // go below zero; with next_ and filled_ both 3, i = 0 gives slot 0.
    const size_t at = (next_ + kHistory - filled_ + i) % kHistory;
    const float v = std::min(frameMs_[at], top);
    const float h = graph.height * v / top;
    // Green up to 16.7 ms (60 frames a second), amber up to 33.4 ms (30), red beyond.
    const Color c = frameMs_[at] > 33.4f ? Color{0.95f, 0.3f, 0.25f, 1}
                    : frameMs_[at] > 16.7f ? Color{0.95f, 0.75f, 0.2f, 1}
                                            : Color{0.35f, 0.85f, 0.45f, 1};
    // The offset keeps the newest bar at the right edge while the history is still filling. Bars
    // grow upwards from the bottom, at least a pixel wide.
    painter.fillRect({graph.x + bar * static_cast<float>(kHistory - filled_ + i), graph.y + graph.height - h,
                      std::max(1.0f, bar - 0.5f), h},
                     c);
  }
  // With the top at 50 ms the line sits a third of the way up, and it sinks as the scale grows.
  const float y60 = graph.y + graph.height * (1 - 16.7f / top);
  painter.line({graph.x, y60}, {graph.x + graph.width, y60}, Color{1, 1, 1, 0.35f});
  TextStyle scaleStyle;
  scaleStyle.size = 12 * scale;
  scaleStyle.align = {1, 0};
  scaleStyle.wrap = false;
  scaleStyle.color = Color{1, 1, 1, 0.6f};
  painter.text({graph.x, graph.y + 2 * scale, graph.width - 4 * scale, lineHeight}, format("%.0f ms", top), scaleStyle);

  TextStyle style;
  style.size = 14 * scale;
  style.align = {0, 0.5f};
  style.wrap = false;
  float y = graph.y + graph.height + pad;
  for (const std::string& l : text) {
    painter.text({graph.x, y, graph.width, lineHeight}, l, style);
    // The step must equal the lineHeight used for the panel's height, or the text would run out of
    // the panel.
    y += lineHeight;
  }
}

}  // namespace moto::game
