// The messaging router's side of a workspace: identities, peer bindings,
// today's activity, WeChat sign-in by QR code and outbound messages.
//
//   GET    /workspace/:w/relaywick/health                the router's /health, with this workspace's
//                                                        channels {feishu, dingtalk, wechat: active},
//                                                        activity {lastMessageAt, inboundToday, outboundToday},
//                                                        agent {path}, config {groupsEnabled}
//   GET    /workspace/:w/relaywick/identities/:channel   {items}: {id, enabled, running, access, appId}
//   POST   /workspace/:w/relaywick/identities/feishu     {id?, appId, appSecret?, enabled?}
//   POST   /workspace/:w/relaywick/identities/dingtalk   {id?, clientId, clientSecret?, enabled?}
//   DELETE /workspace/:w/relaywick/identities/:channel/:id
//   POST   /workspace/:w/relaywick/identities/wechat/login/start  {id?, force?} -> {wechat {qrcodeUrl, sessionKey, message}}
//   POST   /workspace/:w/relaywick/identities/wechat/login/wait   {id?, sessionKey, timeoutMs?} -> {wechat {message, connected}}
//   POST   /workspace/:w/relaywick/identities/wechat/login/scan   {sessionKey}: what the phone's scan
//                                                        does; tests call it to finish a sign-in
//   GET    /workspace/:w/relaywick/bindings?channel&identityId    {items}
//   POST   /workspace/:w/relaywick/bindings              {channel, peerId, identityId?, directory?} -> {ok, item}
//   POST   /workspace/:w/relaywick/send                  {channel, text, identityId?, peerId?, directory?, autoBind?}
//                                                        -> {sent, attempted, reason, channel, identityId, peerId, directory}
//
// State: <data>/relaywick/<workspace id>.json (mode 0600: it holds the
// identities' secrets, which no answer and no log line ever carries); every
// message sent is appended as one JSON line to <data>/relaywick/<workspace
// id>-outbox.jsonl. An identity saved without a secret keeps its stored one;
// a new identity needs one.
#include "common/args.h"
#include "common/files.h"
#include "common/http.h"
#include "common/tokens.h"
#include "tarnwell-server/server.h"

#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>

namespace tarnwell {

namespace {

// health_extras indexes a const state by these names, and a const lookup needs the member to
// exist. A new channel has to be added here, in known_channel and in the defaults that load
// builds.
const char* const kChannels[] = {"feishu", "dingtalk", "wechat"};

// The handlers ask this before they index the state's identities by channel, because a lookup on a
// mutable json object would add a null member under the unknown name.
bool known_channel(const std::string& c) { return c == "feishu" || c == "dingtalk" || c == "wechat"; }

// A missing member, a value of another type and a blank text all come back as "", so callers test
// a single case. The number 5 under "id", for example, counts as no id at all.
std::string text_of(const json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? companion::trim(it->get<std::string>()) : std::string();
}

// The day follows the server's local time zone, so the daily counters turn over at local midnight.
// localtime_r fills the caller's own tm instead of a shared static one, which matters when
// requests run on several threads. The text is ten characters plus the terminator, within the 16
// of buf.
std::string today() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

// One WeChat sign-in between its start and the wait that completes it. The workspace is kept so
// that a session key works only in the workspace that started it; an empty id means one is made up
// on completion.
struct Login {
    std::string workspace, id;
    bool scanned = false;
};

// The state shared by all messaging routes, one instance for every workspace. load and save do not
// lock by themselves: the caller holds mutex from load until save, otherwise two requests could
// read the same state and the later save would drop the earlier change.
struct Messaging {
    fs::path root;
    std::mutex mutex;
    // One condition serves all sign-ins, so a waiter that wakes has to look at its own session key
    // before it goes on.
    std::condition_variable scanned;
    // Held in memory only: a restart forgets sign-ins that are under way, while finished ones are
    // in the state file. Guarded by mutex.
    std::map<std::string, Login> logins;  // session key -> login

    fs::path state_file(const std::string& w) const { return root / (w + ".json"); }
    fs::path outbox_file(const std::string& w) const { return root / (w + "-outbox.jsonl"); }

    // Starts from a full skeleton and lays the stored document over it. With no file, an
    // unreadable one or text that is not a JSON object, the skeleton itself is the result, so
    // callers can index identities, bindings and activity without testing for them first.
    json load(const std::string& w) const {
        json state = {{"identities", {{"feishu", json::array()}, {"dingtalk", json::array()}, {"wechat", json::array()}}},
                      {"bindings", json::array()},
                      {"activity", {{"day", today()}, {"inbound", 0}, {"outbound", 0}, {"lastMessageAt", nullptr}}}};
        auto text = companion::read_file_if_exists(state_file(w));
        // The outer test is whether the read succeeded, the inner one whether there was a file.
        if (text && *text)
            if (auto doc = companion::parse_json(**text); doc && doc->is_object()) companion::merge_json(state, *doc);
        return state;
    }
    // The folder holds the identities' app secrets: private to the user.
    companion::Outcome<void> save(const std::string& w, const json& state) const {
        // The folder comes first because nothing else creates it before the first save, and a
        // failure here is handed back before any file is touched.
        if (auto made = companion::ensure_private_dir(root); !made) return made;
        return companion::write_file_atomic(state_file(w), companion::pretty_json(state), 0600);
    }
};

// Builds the answer from a list of chosen members instead of removing the secrets, so a member
// newly added to the stored identity stays out of answers until it is named here. "running"
// repeats "enabled", and both count as true when the member is absent.
json public_identity(const std::string& channel, const json& item) {
    json out = {{"id", item.value("id", "")}, {"enabled", item.value("enabled", true)},
                {"running", item.value("enabled", true)}, {"access", item.value("access", json(nullptr))}};
    // Each channel stores its application under a different member, and callers see them all as
    // appId: a DingTalk identity stored with clientId "c1" is answered with appId "c1".
    if (channel == "feishu") out["appId"] = item.value("appId", json(nullptr));
    if (channel == "dingtalk") out["appId"] = item.value("clientId", json(nullptr));
    if (channel == "wechat") out["appId"] = item.value("accountId", json(nullptr));
    return out;
}

// Adds or updates one identity of `channel` from the request body.
companion::Outcome<json> upsert_identity(json& list, const std::string& channel, const json& body) {
    // Anything but feishu takes the DingTalk member names, so the caller has to rule out wechat
    // beforehand, as the POST route does.
    const char* id_key = channel == "feishu" ? "appId" : "clientId";
    const char* secret_key = channel == "feishu" ? "appSecret" : "clientSecret";
    std::string id = text_of(body, "id");
    json* existing = nullptr;
    // An id that matches nothing leaves existing null and becomes the id of a new identity further
    // down. An empty id is never matched, so leaving it out adds a new identity even when the same
    // app is already stored.
    for (auto& item : list)
        if (!id.empty() && item.value("id", "") == id) existing = &item;
    std::string app_id = text_of(body, id_key);
    std::string secret = text_of(body, secret_key);
    if (app_id.empty()) return companion::fail(std::string(id_key) + " is required");
    // Both checks run before the list is changed, so a refused request leaves it as it was.
    if (!existing && secret.empty()) return companion::fail(std::string(secret_key) + " is required for a new identity");
    if (!existing) {
        list.push_back(json{{"id", id.empty() ? channel + "-" + companion::random_hex(3) : id}});
        // The pointer is taken after push_back, which may move the list's items and would leave an
        // earlier pointer dangling.
        existing = &list.back();
    }
    (*existing)[id_key] = app_id;
    if (!secret.empty()) (*existing)[secret_key] = secret;  // none typed: the stored secret stays
    // Something other than a boolean is ignored rather than refused. An update without the member
    // keeps the stored choice, and a new identity starts enabled through the next line.
    if (auto e = body.find("enabled"); e != body.end() && e->is_boolean()) (*existing)["enabled"] = *e;
    if (!existing->contains("enabled")) (*existing)["enabled"] = true;
    return *existing;
}

// Computes what the state file adds to the router's health answer. It only reads: a new day is
// recognised by comparing dates, and the stored counters stay until the next send resets them.
json health_extras(const json& state, const Workspace& w) {
    json channels = json::object();
    for (const char* c : kChannels) {
        bool active = false;
        // A channel is active as soon as one of its identities is enabled; a channel without
        // identities is inactive.
        for (const auto& item : state["identities"][c]) active = active || item.value("enabled", true);
        channels[c] = active;
    }
    const json& a = state["activity"];
    // Counters stored on an earlier day are shown as 0: with 7 outbound messages from yesterday
    // outboundToday is 0, while lastMessageAt still gives yesterday's time.
    bool fresh = a.value("day", "") == today();
    std::error_code ec;
    fs::path agents = w.path / "AGENTS.md";
    // The overload of exists that takes an error code does not throw, so a folder that cannot be
    // looked into gives a null path instead of failing the whole health answer.
    return json{{"channels", channels},
                {"activity", {{"lastMessageAt", a.value("lastMessageAt", json(nullptr))},
                              {"inboundToday", fresh ? a.value("inbound", 0) : 0},
                              {"outboundToday", fresh ? a.value("outbound", 0) : 0}}},
                {"agent", {{"path", fs::exists(agents, ec) ? json(agents.string()) : json(nullptr)}}},
                {"config", {{"groupsEnabled", false}}}};
}

void health(Call& call, Services& s, Messaging& m, const Workspace& w) {
    auto health = relaywick_health_of(call, s);
    if (!health) return;
    // Tested before the status, since both answers below pass the body on as JSON. A JSON object
    // with a status other than 200 goes through unchanged, without this workspace's extras.
    if (!health->body.is_object()) return reply_error(call, 502, "relaywick_invalid", "Relaywick answered without JSON");
    if (health->status != 200) return reply(call, health->status, health->body);
    // Locked only now, after the router's answer is in, so a slow router does not hold up the
    // other messaging routes.
    std::lock_guard lock(m.mutex);
    json out = health->body;
    // update replaces top-level members of the same name, so this workspace's channels, activity,
    // agent and config win over the router's own.
    out.update(health_extras(m.load(w.id), w));
    reply(call, 200, out);
}

// Gives the first binding for the channel and the exact directory text: there is no matching of
// parent folders, and "/a" and "/a/" are different. An empty identity accepts the binding of any
// identity.
std::optional<json> find_binding(const json& bindings, const std::string& channel, const std::string& identity,
                                 const std::string& directory) {
    for (const auto& b : bindings)
        if (b.value("channel", "") == channel && (identity.empty() || b.value("identityId", "") == identity) &&
            b.value("directory", "") == directory)
            return b;
    return std::nullopt;
}

// A binding is identified by channel, peer and identity together; the directory is what it maps
// to. Binding the same three to "/x" and later to "/y" therefore leaves one entry, pointing at
// "/y". The item is taken by value, so the updatedAt stamp does not show up in the caller's copy.
void put_binding(json& bindings, json item) {
    item["updatedAt"] = companion::now_ms();
    for (auto& b : bindings)
        if (b.value("channel", "") == item["channel"] && b.value("peerId", "") == item["peerId"] &&
            b.value("identityId", json(nullptr)) == item["identityId"]) {
            b = item;
            return;
        }
    bindings.push_back(item);
}

// Has two ways to say no. A malformed request sets error, which the route turns into a 400; a
// well-formed one that cannot be delivered comes back as a normal answer with sent 0 and a reason.
// The caller holds the mutex, because the state is loaded, changed and saved here.
json send(Messaging& m, const Workspace& w, const json& body, std::string& error) {
    std::string channel = text_of(body, "channel"), text = text_of(body, "text");
    // The comma expression sets the error text and then returns an empty json; the returns further
    // down use the same form to fill in the reason before giving back the answer.
    if (!known_channel(channel)) return error = "channel must be feishu, dingtalk or wechat", json();
    if (text.empty()) return error = "text is required", json();
    std::string identity = text_of(body, "identityId"), peer = text_of(body, "peerId"), directory = text_of(body, "directory");
    if (directory.empty()) directory = w.path.string();
    json state = m.load(w.id);
    const json* chosen = nullptr;
    // Without an identityId the first enabled identity is taken. With one, the match counts even
    // when it is disabled, so that the answer can name it and say so. chosen points into state, so
    // the identities must not change while it is in use.
    for (const auto& item : state["identities"][channel])
        if (identity.empty() ? item.value("enabled", true) : item.value("id", "") == identity) chosen = chosen ? chosen : &item;
    json answer = {{"sent", 0}, {"attempted", 0}, {"reason", nullptr}, {"channel", channel},
                   {"identityId", chosen ? json(chosen->value("id", "")) : json(nullptr)}, {"peerId", nullptr}, {"directory", directory}};
    if (!chosen) return answer["reason"] = "no enabled " + channel + " identity", answer;
    identity = chosen->value("id", "");
    // A peer named in the request wins; the bindings are consulted only when there is none.
    if (peer.empty())
        if (auto b = find_binding(state["bindings"], channel, identity, directory)) peer = b->value("peerId", "");
    if (peer.empty()) return answer["reason"] = "peerId is required: no binding routes this directory", answer;
    answer["peerId"] = peer;
    // From here identity and peer are both known, which is what counts as an attempt. A disabled
    // identity thus gives attempted 1 and sent 0, while a missing peer gives 0 and 0.
    answer["attempted"] = 1;
    if (!chosen->value("enabled", true)) return answer["reason"] = "identity " + identity + " is disabled", answer;
    // Taken once, so that the outbox record and lastMessageAt carry the same time.
    uint64_t at = companion::now_ms();
    json line = {{"at", at}, {"channel", channel}, {"identityId", identity}, {"peerId", peer}, {"directory", directory}, {"text", text}};
    (void)companion::ensure_private_dir(m.root);
    FILE* f = std::fopen(m.outbox_file(w.id).c_str(), "a");
    if (!f) return answer["reason"] = "the outbox could not be written", answer;
    // JSON escapes line breaks inside texts, so a message of several lines still takes up one line
    // of the outbox.
    std::string record = companion::compact_json(line) + "\n";
    std::fwrite(record.data(), 1, record.size(), f);
    std::fclose(f);
    answer["sent"] = 1;
    json& a = state["activity"];
    // The first message of a new day starts the counters over: 7 stored from yesterday become 0
    // here and 1 on the next line. The reset also drops lastMessageAt, which is set again right
    // after.
    if (a.value("day", "") != today()) a = {{"day", today()}, {"inbound", 0}, {"outbound", 0}};
    a["outbound"] = a.value("outbound", 0) + 1;
    a["lastMessageAt"] = at;
    // Remembers the peer just used, so a later send for the same channel, identity and directory
    // can leave out peerId.
    if (body.value("autoBind", false) == true)
        put_binding(state["bindings"], json{{"channel", channel}, {"identityId", identity}, {"peerId", peer}, {"directory", directory}});
    (void)m.save(w.id, state);
    return answer;
}

}  // namespace

void add_messaging_routes(Router& r, Services& s) {
    // Shared, because the route handlers outlive this function: each one holds a reference, and
    // the last to go frees the state.
    auto m = std::make_shared<Messaging>();
    m->root = s.config.data_dir / "relaywick";
    // Wraps a handler so that it runs only once the workspace has been found. It is generic
    // because every lambda passed in has its own type.
    auto with = [&s, m](auto body) {
        return [&s, m, body](Call& c) {
            if (auto w = workspace_of(c, s)) body(c, *w, *m);
        };
    };
    r.add("GET", "/workspace/:w/relaywick/health", with([&s](Call& c, const Workspace& w, Messaging& m) { health(c, s, m, w); }));
    r.add("GET", "/workspace/:w/relaywick/identities/:channel", with([](Call& c, const Workspace& w, Messaging& m) {
              std::string channel = c.param("channel");
              if (!known_channel(channel)) return reply_error(c, 404, "not_found", "Unknown channel " + channel);
              std::lock_guard lock(m.mutex);
              json state = m.load(w.id), items = json::array();
              for (const auto& item : state["identities"][channel]) items.push_back(public_identity(channel, item));
              reply(c, 200, json{{"items", items}});
          }));
    r.add("POST", "/workspace/:w/relaywick/identities/:channel", with([](Call& c, const Workspace& w, Messaging& m) {
              std::string channel = c.param("channel");
              // WeChat identities come into being through the login steps below, which create
              // their account and token, so they are not accepted as a request body.
              if (channel != "feishu" && channel != "dingtalk")
                  return reply_error(c, 400, "invalid_request", "Identities of " + channel + " are added by signing in");
              auto body = body_object(c);
              if (!body) return;
              std::lock_guard lock(m.mutex);
              json state = m.load(w.id);
              // A refused body returns before save, so the file keeps its previous content.
              auto item = upsert_identity(state["identities"][channel], channel, *body);
              if (!item) return reply_error(c, 400, "invalid_request", item.error());
              if (auto saved = m.save(w.id, state); !saved) return reply_error(c, 500, "write_failed", saved.error());
              reply(c, 200, json{{"ok", true}, {"item", public_identity(channel, *item)}});
          }));
    r.add("DELETE", "/workspace/:w/relaywick/identities/:channel/:id", with([](Call& c, const Workspace& w, Messaging& m) {
              std::string channel = c.param("channel"), id = c.param("id");
              if (!known_channel(channel)) return reply_error(c, 404, "not_found", "Unknown channel " + channel);
              std::lock_guard lock(m.mutex);
              json state = m.load(w.id);
              json& list = state["identities"][channel];
              // The size is compared to learn whether anything was removed; if not, the answer is
              // 404 and the file is not rewritten. Bindings that name the removed identity stay in
              // place.
              size_t before = list.size();
              list.erase(std::remove_if(list.begin(), list.end(), [&](const json& i) { return i.value("id", "") == id; }), list.end());
              if (list.size() == before) return reply_error(c, 404, "identity_not_found", "No " + channel + " identity " + id);
              if (auto saved = m.save(w.id, state); !saved) return reply_error(c, 500, "write_failed", saved.error());
              reply(c, 200, json{{"ok", true}});
          }));
    r.add("POST", "/workspace/:w/relaywick/identities/wechat/login/:step", with([](Call& c, const Workspace& w, Messaging& m) {
              auto body = body_object(c);
              if (!body) return;
              std::string step = c.param("step"), key = text_of(*body, "sessionKey");
              // A unique_lock rather than a lock_guard, because the wait step has to give the
              // mutex up while it sleeps.
              std::unique_lock lock(m.mutex);
              if (step == "start") {
                  // Replaces whatever sessionKey the body carried; the later steps find the login
                  // under this new key.
                  key = companion::random_hex(16);
                  m.logins[key] = Login{w.id, text_of(*body, "id"), false};
                  return reply(c, 200, json{{"wechat", {{"qrcodeUrl", "corvina-wechat://login?session=" + key},
                                                        {"sessionKey", key},
                                                        {"message", "使用微信扫描二维码后完成连接。"}}}});
              }
              auto it = m.logins.find(key);
              // A key started in another workspace gets the same answer as an unknown one.
              if (it == m.logins.end() || it->second.workspace != w.id)
                  return reply_error(c, 404, "login_not_found", "No sign-in is waiting for this session key");
              if (step == "scan") {
                  // The flag stays set, so a wait that arrives after the scan finds it at once and
                  // does not sleep. All waiters are woken because they share one condition.
                  it->second.scanned = true;
                  m.scanned.notify_all();
                  return reply(c, 200, json{{"ok", true}});
              }
              if (step != "wait") return reply_error(c, 404, "not_found", "No such endpoint");
              // Clamped to between 0 and 60000 ms: 90000 becomes 60000, -5 becomes 0, and a body
              // without the member waits 15000.
              int timeout = std::max(0, std::min(60000, body->value("timeoutMs", 15000)));
              // The mutex is free during the wait, which is what lets the scan request in. The key
              // is looked up afresh on each wake-up because another wait on the same key may have
              // completed the login and erased it, leaving the old iterator invalid.
              m.scanned.wait_for(lock, std::chrono::milliseconds(timeout), [&] {
                  auto l = m.logins.find(key);
                  return l == m.logins.end() || l->second.scanned;
              });
              // Covers a timeout as well as a login that another wait has already completed; both
              // are answered as not connected.
              it = m.logins.find(key);
              if (it == m.logins.end() || !it->second.scanned)
                  return reply(c, 200, json{{"wechat", {{"message", "尚未扫码，请扫码后再试。"}, {"connected", false}}}});
              json state = m.load(w.id);
              // Copied out before the login is erased below, since it refers into the map.
              std::string id = it->second.id.empty() ? "wechat-" + companion::random_hex(3) : it->second.id;
              json& list = state["identities"]["wechat"];
              // Signing in again under an existing id replaces that identity with a new account
              // and token instead of adding a second one.
              list.erase(std::remove_if(list.begin(), list.end(), [&](const json& i) { return i.value("id", "") == id; }), list.end());
              list.push_back(json{{"id", id}, {"enabled", true}, {"accountId", "wx_" + companion::random_hex(4)},
                                  {"token", companion::random_hex(16)}});
              m.logins.erase(it);
              if (auto saved = m.save(w.id, state); !saved) return reply_error(c, 500, "write_failed", saved.error());
              reply(c, 200, json{{"wechat", {{"message", "微信已连接。"}, {"connected", true}}}});
          }));
    r.add("GET", "/workspace/:w/relaywick/bindings", with([](Call& c, const Workspace& w, Messaging& m) {
              std::string channel = companion::trim(c.query("channel")), identity = companion::trim(c.query("identityId"));
              std::lock_guard lock(m.mutex);
              json state = m.load(w.id), items = json::array();
              // An empty filter lets everything through, and when both are given both must match.
              for (const auto& b : state["bindings"])
                  if ((channel.empty() || b.value("channel", "") == channel) && (identity.empty() || b.value("identityId", "") == identity))
                      items.push_back(b);
              reply(c, 200, json{{"items", items}});
          }));
    r.add("POST", "/workspace/:w/relaywick/bindings", with([](Call& c, const Workspace& w, Messaging& m) {
              auto body = body_object(c);
              if (!body) return;
              std::string channel = text_of(*body, "channel"), peer = text_of(*body, "peerId");
              if (!known_channel(channel)) return reply_error(c, 400, "invalid_request", "channel must be feishu, dingtalk or wechat");
              if (peer.empty()) return reply_error(c, 400, "invalid_request", "peerId is required");
              std::string identity = text_of(*body, "identityId"), directory = text_of(*body, "directory");
              // A missing identityId is stored as null rather than "", the value put_binding also
              // assumes for a binding without that member, so repeating the request updates the
              // same entry. The directory falls back to the workspace path, the same default that
              // send uses.
              json item = {{"channel", channel}, {"identityId", identity.empty() ? json(nullptr) : json(identity)},
                           {"peerId", peer}, {"directory", directory.empty() ? w.path.string() : directory}};
              std::lock_guard lock(m.mutex);
              json state = m.load(w.id);
              put_binding(state["bindings"], item);
              if (auto saved = m.save(w.id, state); !saved) return reply_error(c, 500, "write_failed", saved.error());
              reply(c, 200, json{{"ok", true}, {"item", item}});
          }));
    r.add("POST", "/workspace/:w/relaywick/send", with([](Call& c, const Workspace& w, Messaging& m) {
              auto body = body_object(c);
              if (!body) return;
              // Held for the whole send, so appending to the outbox and counting the message
              // cannot interleave with another request.
              std::lock_guard lock(m.mutex);
              std::string error;
              json answer = send(m, w, *body, error);
              if (!error.empty()) return reply_error(c, 400, "invalid_request", error);
              reply(c, 200, answer);
          }));
}

}  // namespace tarnwell
