// The server's programming interface under /api/, as the page uses it.
//
// How this works: each route reads its request (a JSON body, at most
// 1 MiB, or query parameters), checks every name and value it is given
// before anything happens, and answers JSON: the result, or
// {"error": code, "message": plain words} with a fitting status. Jobs that
// talk to the unit start and answer at once with their id; their progress
// comes through the event stream (/api/events). A file conversion (export,
// import) runs to its end within the request. An upload is written to a
// private temporary file as it arrives, never held in memory. The routes
// run after the access checks of the server (server.h).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace httplib {
class Server;
}

namespace trelkin {

struct UiContext;

void AddApiRoutes(httplib::Server& server, UiContext& ui);

// The page's view of the server's state: version, settings, library,
// unit; with jobs when asked.
nlohmann::ordered_json StateJson(UiContext& ui, bool withJobs);

inline constexpr std::size_t kUploadCap = 64u * 1024 * 1024;

}  // namespace trelkin
