// The server's front door: every request passes through dispatch(), which
// answers CORS preflights, strips a "/w/<id>" prefix (the rest of the path is
// then served for that workspace), lets the public routes through (GET
// /health, POST /tokens with its own host-token check, GET /b/<id>[/data] of
// published bundles), demands a token for everything else, and hands
// "opencode/…" paths to the pass-through and the rest to the route table.
#pragma once

#include "common/http.h"
#include "tarnwell-server/router.h"
#include "tarnwell-server/server.h"

#include <httplib.h>

#include <memory>

namespace tarnwell {

class App {
public:
    explicit App(Services& services);
    // Installs the catch-all handlers on `server`.
    void install(httplib::Server& server);

private:
    void dispatch(const httplib::Request& req, httplib::Response& res);
    bool authorized(const httplib::Request& req, httplib::Response& res) const;

    Services& m_services;
    Router m_router;
    companion::Cors m_cors;
};

}  // namespace tarnwell
