#pragma once
// The online services as the game sees them: one client per World (the
// services runtime), made from --services URL, that outlives scene changes;
// and what the run report tells about the online session.
#include <memory>
#include <string>

#include "services/client/ServicesClient.h"

namespace moto {
class World;
}

namespace moto::game {

class OnlineServices {
 public:
  explicit OnlineServices(World& world);
  // The services' address (--services); empty: online play is not configured.
  void configure(const std::string& url);
  bool configured() const { return !url_.empty(); }
  services::ServicesClient& client();
  // The same client, shared: what a routine holds across a wait, since
  // configure may replace the client meanwhile (the old one then closes when
  // its last holder lets go, its calls cancelled).
  std::shared_ptr<services::ServicesClient> clientHandle();

  // The report's view of the session.
  std::string lobbyId, joinCode;
  bool relay = false;

  // Where the session token lives in the profile, so the same player signs in on the next start.
  static constexpr const char* kSessionKey = "ServicesSession";

 private:
  World& world_;
  std::string url_;
  std::shared_ptr<services::ServicesClient> client_;
};

}  // namespace moto::game
