/*
 * Builds the client on first request and restores the saved session into it; configure drops it,
 * so the next request builds one for the new address.
 */
#include "game/online/OnlineServices.h"

#include "engine/platform/Preferences.h"
#include "engine/scene/World.h"

namespace moto::game {

OnlineServices::OnlineServices(World& world) : world_(world) {}

void OnlineServices::configure(const std::string& url) {
  url_ = url;
  client_.reset();
}

// The reference lasts only as long as some shared handle does, so don't keep it across configure.
services::ServicesClient& OnlineServices::client() { return *clientHandle(); }

std::shared_ptr<services::ServicesClient> OnlineServices::clientHandle() {
  if (!client_) {
    World* w = &world_;
    client_ = std::make_shared<services::ServicesClient>(url_, [w](std::function<void()> fn) { w->post(std::move(fn)); });
    client_->setSessionToken(world_.get<Preferences>().getString(kSessionKey, ""));
  }
  return client_;
}

}  // namespace moto::game
