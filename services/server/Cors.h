#pragma once
// Which web pages may call the services from another origin (the browser
// build served from its own address). A page's request is answered with
// Access-Control-Allow-Origin only for an origin the operator allowed; tokens
// travel in the Authorization header, never in cookies, so credentials are
// never allowed and no other site's page can act with a player's sign-in.
#include <string>
#include <vector>

namespace httplib {
class Server;
}

namespace moto::services {

// Why `entry` cannot be an allowed origin ("" when it can): scheme://host or
// scheme://host:port, http or https, no path; ":*" for any port of that host.
std::string originProblem(const std::string& entry);
// Whether the page origin `origin` (as its browser sends it) is one of `allowed`.
bool originAllowed(const std::vector<std::string>& allowed, const std::string& origin);
// The origins --dev allows: pages on this machine, any port.
std::vector<std::string> loopbackOrigins();

// Answers preflight requests and marks the answers for the allowed origins.
void serveAllowedOrigins(httplib::Server& http, std::vector<std::string> allowed);

}  // namespace moto::services
