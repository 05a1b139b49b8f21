/*
 * Matches a page's Origin header against a list of exact origins and any-port entries, and uses
 * that one match in two hooks on the HTTP server. The first hook answers a browser's preflight
 * before any route sees it; the second adds the cross-origin headers as answers leave. Each hook
 * holds its own copy of the list, so later changes to the caller's list do not reach them.
 * Matching does not check the form of the entries; that is a separate call.
 */
#include "services/server/Cors.h"

#include <httplib.h>

#include <regex>

#include "services/server/ConnectionGate.h"

namespace moto::services {

namespace {
const std::regex& originForm() {
  static const std::regex form(R"(^https?://([a-z0-9.-]{1,253}|\[[0-9a-f:.]{2,45}\])(:([0-9]{1,5}|\*))?$)");
  return form;
}
}  // namespace

std::string originProblem(const std::string& entry) {
  std::smatch m;
  if (!std::regex_match(entry, m, originForm()))
    return "an allowed origin is http(s)://HOST or http(s)://HOST:PORT (PORT may be *), in lower case, without a path";
  if (m[3].matched && m[3].str() != "*") {
    // The pattern lets at most five digits through, so stol cannot overflow; "70000" gets this far
    // and is refused here.
    const long port = std::stol(m[3].str());
    if (port < 1 || port > 65535) return "the port of an allowed origin must be 1 to 65535";
  }
  return "";
}

bool originAllowed(const std::vector<std::string>& allowed, const std::string& origin) {
  if (origin.empty() || origin.size() > 300) return false;
  for (const std::string& a : allowed) {
    if (a == origin) return true;
    // "http://host:*": that scheme and host with any port given.
    if (a.size() > 2 && a.compare(a.size() - 2, 2, ":*") == 0) {
      const std::string prefix = a.substr(0, a.size() - 1);
      if (origin.size() > prefix.size() && origin.compare(0, prefix.size(), prefix) == 0 &&
          origin.find_first_not_of("0123456789", prefix.size()) == std::string::npos)
        return true;
    }
  }
  return false;
}

std::vector<std::string> loopbackOrigins() { return {"http://127.0.0.1:*", "http://localhost:*", "http://[::1]:*"}; }

void serveAllowedOrigins(httplib::Server& http, std::vector<std::string> allowed) {
  if (allowed.empty()) return;  // same-origin pages and programs only
  http.set_pre_routing_handler([allowed](const httplib::Request& req, httplib::Response& res) {
    if (req.method != "OPTIONS" || !req.has_header("Origin") || !req.has_header("Access-Control-Request-Method"))
      return httplib::Server::HandlerResponse::Unhandled;
    ConnectionGate::requestRead();
    if (!originAllowed(allowed, req.get_header_value("Origin"))) {
      res.status = 403;
      return httplib::Server::HandlerResponse::Handled;
    }
    // Access-Control-Allow-Origin is left to the post-routing hook, which runs for this answer
    // too.
    res.status = 204;
    res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE");
    res.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type");
    res.set_header("Access-Control-Max-Age", "600");
    return httplib::Server::HandlerResponse::Handled;
  });
  // Every answer, the errors too, so that the page can read why it was refused.
  http.set_post_routing_handler([allowed](const httplib::Request& req, httplib::Response& res) {
    // Set even for a refused origin, because a cache could otherwise hand one origin's answer to
    // another.
    res.set_header("Vary", "Origin");
    const std::string origin = req.get_header_value("Origin");
    if (!originAllowed(allowed, origin) || res.has_header("Access-Control-Allow-Origin")) return;
    res.set_header("Access-Control-Allow-Origin", origin);
    res.set_header("Access-Control-Expose-Headers", "Retry-After");
  });
}

}  // namespace moto::services
