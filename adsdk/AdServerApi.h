#pragma once
// The ad server's JSON API as both HTTP transports speak it (cpp-httplib on
// the desktop, the page's fetch in the browser): what a request carries and
// what an answer means.
#include <string>

#include "adsdk/AdTransport.h"

namespace moto::ads::api {

// "http://..." or "https://..." with a host.
bool isHttpAddress(const std::string& url);
// "http://host:port/some/path" -> ("http://host:port", "/some/path").
void splitUrl(const std::string& url, std::string& origin, std::string& path);

// POST /ads/v1/fill
std::string fillBody(const FillRequest& request);
TransportStatus readFill(const std::string& answer, Fill& out);
// POST /ads/v1/events
std::string eventBody(const std::string& responseId, AdReportKind kind);
// A non-2xx answer of the ad server, with its reason when it gave one.
TransportStatus refusal(int status, const std::string& body);
TransportStatus creativeRefusal(int status);
TransportStatus tooLarge(size_t maxBytes);
TransportStatus timedOut(float timeoutSeconds, const std::string& detail);
TransportStatus unreachable(const std::string& detail);

}  // namespace moto::ads::api
