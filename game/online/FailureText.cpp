#include "game/online/FailureText.h"

#include <string_view>

#include "game/ui/Language.h"

namespace moto::game {

namespace {

struct Known {
  std::string_view stored;  // how the message begins as stored
  const char* shown;        // the English text shown for it
};

// The room manager's stored messages, longest first where one begins another.
constexpr Known kKnown[] = {
    {"Não foi possivel estabelecer uma conexão com o servidor",
     msg("Could not reach the online service. Please check your internet connection.")},
    {"Não foi possivel se conectar, Talvez o Host tenha fechado o servidor",
     msg("Could not join the room: the host may have closed it, or it is full.")},
    {"Não foi possivel continuar uma conexão com o servidor",
     msg("The connection to the online service was lost. Check that your internet connection is stable; if the "
     "problem persists, restart the game.")},
    {"O Host fechou o servidor inesperadamente", msg("The host closed the room unexpectedly.")},
    {"O Host fechou o servidor.", msg("The host closed the room.")},
    {"The room was closed: the game was in the background",
     msg("The room was closed: the game was in the background for more than 10 seconds.")},
};

}  // namespace

std::string describeOnlineFailure(World& world, const std::string& stored) {
  // The service's own reason follows the first line feed ("Error message: ...").
  const size_t nl = stored.find('\n');
  std::string reason;
  if (nl != std::string::npos) {
    const std::string_view rest = std::string_view(stored).substr(nl + 1);
    const size_t colon = rest.find(": ");
    reason = std::string(colon == std::string_view::npos ? rest : rest.substr(colon + 2));
  }
  for (const Known& k : kKnown) {
    if (stored.rfind(k.stored, 0) != 0) continue;
    std::string text = tr(world, k.shown);
    if (!reason.empty()) text += "\n" + fill(tr(world, "Reason: {0}"), {reason});
    return text;
  }
  return tr(world, stored);
}

}  // namespace moto::game
