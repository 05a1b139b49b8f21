#include "game/online/FailureText.h"

#include <optional>
#include <string_view>
#include <vector>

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

// Why a session ended, as the networked layer and the host put it, with the
// parts that vary in braces.
constexpr const char* kEndReasons[] = {
    msg("The game could not reach the host at {0} within {1} s"),
    msg("The relay server failed: {0}"),
    msg("The room is full ({0} players)"),
    msg("Game version {0} does not match the host's {1}: use the same version"),
    msg("Network protocol {0} does not match the host's {1}: update the game"),
    msg("Malformed hello: this is not a game client, or a broken one"),
    msg("refused by the host"),
};

// `text` read against `pattern` ({0}, {1} in order): the parts in the braces'
// places, or nothing when it does not fit.
std::optional<std::vector<std::string>> match(std::string_view pattern, std::string_view text) {
  std::vector<std::string_view> pieces;  // the literal text around each brace
  size_t from = 0;
  for (size_t at; (at = pattern.find('{', from)) != std::string_view::npos;) {
    const size_t close = pattern.find('}', at);
    if (close == std::string_view::npos) break;
    pieces.push_back(pattern.substr(from, at - from));
    from = close + 1;
  }
  pieces.push_back(pattern.substr(from));
  if (text.substr(0, pieces[0].size()) != pieces[0]) return std::nullopt;
  std::vector<std::string> parts;
  size_t at = pieces[0].size();
  for (size_t i = 1; i < pieces.size(); ++i) {
    const bool last = i + 1 == pieces.size();
    // The last piece ends the text; the others come at their first place.
    const size_t next = last ? (text.size() >= pieces[i].size() ? text.size() - pieces[i].size() : std::string_view::npos)
                             : text.find(pieces[i], at);
    if (next == std::string_view::npos || next < at || text.substr(next, pieces[i].size()) != pieces[i]) return std::nullopt;
    parts.emplace_back(text.substr(at, next - at));
    at = next + pieces[i].size();
  }
  if (at != text.size()) return std::nullopt;
  return parts;
}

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
  for (const char* pattern : kEndReasons) {
    auto parts = match(pattern, stored);
    if (!parts) continue;
    const std::string shown = tr(world, pattern);
    const std::vector<std::string>& p = *parts;
    if (p.empty()) return shown;
    return p.size() == 1 ? fill(shown, {p[0]}) : fill(shown, {p[0], p[1]});
  }
  return tr(world, stored);
}

}  // namespace moto::game
