// A workspace's blueprint: the template sessions kept under "blueprint" in
// .opencode/tarnwell.json, and the record of the OpenCode sessions this
// server made from them.
//
//   POST /workspace/:w/blueprint/sessions/materialize
//        -> {ok, created, existing, openSessionId, hydratedAt, items [{sessionId, templateId}]}
//
// Materialising makes one OpenCode session per template session that has no
// live session yet (a recorded session that OpenCode no longer knows is made
// again), titled after the template, with the template's messages stored in
// order without asking the model for an answer. OpenCode stores a message
// given without an answer as the user's, so an assistant message of a
// template shows under the user's name; its text is kept as written.
//
// The record lives in <data folder>/blueprints/<workspace id>.json, never in
// the workspace: session ids belong to this machine's OpenCode, and an
// exported or shared workspace configuration must not carry them. GET
// /workspace/:w/config shows the record as tarnwell.blueprint.materialized
// ({sessions: {hydratedAt, items}}), replacing whatever the file says there.
// Materialising runs one at a time per server, so two quick calls never make
// a template's session twice; sessions made before a failure are recorded.
#pragma once

#include "common/json.h"
#include "tarnwell-server/server.h"

namespace tarnwell {

// Puts this server's record into `settings.blueprint.materialized` when the
// settings carry a blueprint object.
void overlay_materialized(const Services& services, const Workspace& workspace, json& settings);

void add_blueprint_routes(Router& router, Services& services);

}  // namespace tarnwell
