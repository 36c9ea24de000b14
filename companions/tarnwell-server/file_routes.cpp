// Files inside a workspace, the shared inbox and the agent's outbox.
//
//   GET|POST|DELETE /workspace/:w/files/content   text files: ?path= / {path, content}
//   GET|POST|DELETE /workspace/:w/files/blob      any file, base64: ?path= / {path, contentBase64}
//   GET  /workspace/:w/inbox            {items}: files under .opencode/tarnwell/inbox
//   POST /workspace/:w/inbox            multipart: part "file", optional part "path"
//                                       -> {ok, path, bytes}; an existing name gets "-1", "-2", … added
//   GET  /workspace/:w/inbox/:item      the file (Content-Disposition attachment)
//   GET  /workspace/:w/artifacts        {items}: files under .opencode/tarnwell/outbox
//   GET  /workspace/:w/artifacts/:item  the file
//
// Every path from a request is relative to its folder and may not leave it
// (no "..", no absolute paths, no symbolic links out). Text reads are limited
// to 5 MB of UTF-8, downloads to 100 MB.
#include "common/args.h"
#include "common/files.h"
#include "common/http.h"
#include "tarnwell-server/server.h"

#include <openssl/evp.h>

namespace tarnwell {

namespace {

// Both limits are in bytes and apply to the file's size on disk, before it is loaded: 5 * 1024 *
// 1024 is 5,242,880. Text reads use this one, while blob reads and downloads of shared items use
// the larger one.
constexpr size_t max_text = 5 * 1024 * 1024;
constexpr size_t max_download = 100 * 1024 * 1024;

// Base64 turns each started group of 3 bytes into 4 characters, so 5 bytes need 4 * ((5 + 2) / 3)
// = 8. EVP_EncodeBlock also writes a terminating NUL after them, which lands on the string's own
// terminator and needs no extra room.
std::string base64_encode(const std::string& data) {
    std::string out(4 * ((data.size() + 2) / 3), '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

// Gives nullopt for text that is not base64. Line breaks and spaces are dropped first, so wrapped
// input is accepted, and what is left must come in groups of 4 characters.
std::optional<std::string> base64_decode(std::string text) {
    std::erase_if(text, [](char c) { return c == '\n' || c == '\r' || c == ' '; });
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out(text.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    // EVP_DecodeBlock counts padding as zero bytes, so they are cut off here. "TWE=" decodes to n
    // = 3 with one "=", which leaves the 2 bytes "Ma"; "TQ==" leaves 1.
    size_t pad = 0;
    if (!text.empty() && text.back() == '=') ++pad;
    if (text.size() > 1 && text[text.size() - 2] == '=') ++pad;
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

// Looks only at the last extension, in lower case: "photo.PNG" gives image/png. A name with no
// extension, or one not in the table, gets application/octet-stream.
std::string content_type_for(const fs::path& file) {
    static const std::pair<const char*, const char*> table[] = {
        {".txt", "text/plain"}, {".md", "text/markdown"}, {".json", "application/json"}, {".html", "text/html"},
        {".csv", "text/csv"}, {".png", "image/png"}, {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"},
        {".gif", "image/gif"}, {".svg", "image/svg+xml"}, {".webp", "image/webp"}, {".pdf", "application/pdf"},
        {".zip", "application/zip"}};
    std::string ext = file.extension().string();
    // std::tolower is undefined for negative values other than EOF, and a plain char may be
    // negative for non-ASCII bytes, hence the cast to unsigned char.
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& [e, type] : table)
        if (ext == e) return type;
    return "application/octet-stream";
}

// The workspace and the resolved file of ?path= (or a body's "path").
struct Target {
    Workspace workspace;
    fs::path file;
    // Kept as the request spelled it, because replies send this path back and not the resolved
    // one.
    std::string relative;
};

// An empty result means the request has already been answered, either here or by workspace_of, so
// callers just return and must not reply again.
std::optional<Target> target_of(Call& call, Services& s, const std::string& relative) {
    auto w = workspace_of(call, s);
    if (!w) return std::nullopt;
    auto file = companion::resolve_inside(w->path, relative);
    if (!file) {
        reply_error(call, 400, "invalid_path", file.error());
        return std::nullopt;
    }
    return Target{*w, *file, relative};
}

// Loads a regular file of at most limit bytes. Like target_of it answers the request itself on
// failure, so an empty result tells the caller to stop.
std::optional<std::string> read_regular(Call& call, const fs::path& file, size_t limit) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        reply_error(call, 404, "file_not_found", "No such file");
        return std::nullopt;
    }
    // The size is tested before reading, so an oversized file is never loaded into memory. If
    // file_size fails it returns the largest possible value, and the request is refused here as
    // well.
    if (fs::file_size(file, ec) > limit) {
        reply_error(call, 413, "file_too_large", "The file is larger than this request allows");
        return std::nullopt;
    }
    // Two layers come back: the outer one is a read error, the inner one is empty when the file
    // vanished after the checks above. Each gets its own message.
    auto data = companion::read_file_if_exists(file);
    if (!data || !*data) {
        reply_error(call, 500, "read_failed", data ? "The file disappeared" : data.error());
        return std::nullopt;
    }
    return std::move(**data);
}

// Serves both the text and the blob route. The blob flag picks the size limit and the reply's
// fields: contentBase64 and contentType, or content.
void read_file(Call& call, Services& s, bool blob) {
    auto t = target_of(call, s, call.query("path"));
    if (!t) return;
    auto data = read_regular(call, t->file, blob ? max_download : max_text);
    if (!data) return;
    json out = {{"path", t->relative}, {"bytes", data->size()}, {"updatedAt", companion::modified_ms(t->file)}};
    if (blob) {
        out["contentBase64"] = base64_encode(*data);
        out["contentType"] = content_type_for(t->file);
    } else {
        // A JSON string has to be valid UTF-8, so other bytes are refused with 415 before they
        // reach the reply; the blob route can carry them.
        if (!companion::is_valid_utf8(*data)) return reply_error(call, 415, "not_text", "The file is not UTF-8 text; read it as a blob");
        out["content"] = *data;
    }
    reply(call, 200, out);
}

// Both POST routes end in the same atomic write and differ only in how the bytes are taken from
// the body. The data is decoded in full before the disk is touched, so a malformed body leaves an
// existing file as it was.
void write_file(Call& call, Services& s, bool blob) {
    auto body = body_object(call);
    if (!body) return;
    auto t = target_of(call, s, companion::text_or(*body, "path"));
    if (!t) return;
    std::string data;
    if (blob) {
        // contentBase64 wins; the shorter key base64 is read only as its fallback.
        std::string encoded = companion::text_or(*body, "contentBase64", companion::text_or(*body, "base64"));
        auto decoded = base64_decode(encoded);
        if (!decoded) return reply_error(call, 400, "invalid_request", "contentBase64 must be base64 text");
        data = std::move(*decoded);
    } else {
        // The type is checked explicitly so that a missing content is an error, while an empty
        // text is accepted and writes an empty file.
        auto content = body->find("content");
        if (content == body->end() || !content->is_string()) return reply_error(call, 400, "invalid_request", "content must be a text");
        data = content->get<std::string>();
    }
    std::error_code ec;
    // Tested ahead of the write so that a folder gives a 409 the client can tell from a failed
    // write.
    if (fs::is_directory(t->file, ec)) return reply_error(call, 409, "is_directory", "The path names a folder");
    if (auto w = companion::write_file_atomic(t->file, data); !w) return reply_error(call, 500, "write_failed", w.error());
    reply(call, 200, json{{"ok", true}, {"path", t->relative}, {"bytes", data.size()}, {"updatedAt", companion::modified_ms(t->file)}});
}

void delete_file(Call& call, Services& s) {
    auto t = target_of(call, s, call.query("path"));
    if (!t) return;
    std::error_code ec;
    // symlink_status does not follow a link in the last part of the path, so a path that still
    // ends in a link is answered with 404 and not removed. Folders get the same answer.
    if (!fs::is_regular_file(fs::symlink_status(t->file, ec))) return reply_error(call, 404, "file_not_found", "No such file");
    fs::remove(t->file, ec);
    if (ec) return reply_error(call, 500, "delete_failed", ec.message());
    reply(call, 200, json{{"ok", true}, {"path", t->relative}});
}

fs::path shared_dir(const Workspace& w, const char* leaf) { return w.path / ".opencode" / "tarnwell" / leaf; }

// A file of the inbox or outbox, checked against the workspace folder itself
// once links are followed, so a linked inbox or outbox folder is refused too.
companion::Outcome<fs::path> shared_file(const Workspace& w, const char* leaf, const std::string& relative) {
    // An empty name would otherwise resolve to the shared folder itself.
    if (relative.empty()) return companion::fail("path is required");
    return companion::resolve_inside(w.path, std::string(".opencode/tarnwell/") + leaf + "/" + relative);
}

// Lists the regular files below the folder, subfolders included, up to 1000 of them. A folder that
// does not exist yet gives an empty list, not an error.
void list_shared(Call& call, Services& s, const char* leaf) {
    auto w = workspace_of(call, s);
    if (!w) return;
    fs::path root = shared_dir(*w, leaf);
    // The folder itself may be a link, so it is checked before anything in it is walked.
    if (!companion::is_within(w->path, root))
        return reply_error(call, 400, "invalid_path", std::string("The ") + leaf + " folder leads outside the workspace");
    json items = json::array();
    std::error_code ec;
    if (fs::is_directory(root, ec)) {
        int count = 0;
        for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator() && count < 1000;
             it.increment(ec)) {
            // is_regular_file follows links, so links need their own test to be left out. Entries
            // skipped here do not count towards the 1000.
            if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
            // The id is relative to the shared folder, such as "notes/a.txt", which is the form
            // download_shared puts after the folder's name to find the file again.
            std::string rel = it->path().lexically_relative(root).string();
            uint64_t mtime = companion::modified_ms(it->path());
            items.push_back(json{{"id", rel},
                                 {"name", it->path().filename().string()},
                                 {"path", ".opencode/tarnwell/" + std::string(leaf) + "/" + rel},
                                 {"size", it->file_size(ec)},
                                 {"contentType", content_type_for(it->path())},
                                 {"createdAt", mtime},
                                 {"updatedAt", mtime}});
            ++count;
        }
    }
    reply(call, 200, json{{"items", items}});
}

void download_shared(Call& call, Services& s, const char* leaf) {
    auto w = workspace_of(call, s);
    if (!w) return;
    auto file = shared_file(*w, leaf, call.param("item"));
    if (!file) return reply_error(call, 400, "invalid_path", file.error());
    auto data = read_regular(call, *file, max_download);
    if (!data) return;
    std::string name = file->filename().string();
    std::string ascii;
    // The plain filename parameter takes ASCII only, and a quote or backslash would break its
    // quoted string. Replacement goes byte by byte, so a two-byte letter becomes "__"; the
    // filename* parameter carries the real name percent-encoded.
    for (char c : name) ascii.push_back(static_cast<unsigned char>(c) < 0x80 && c != '"' && c != '\\' ? c : '_');
    call.res.set_header("Content-Disposition",
                        "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + companion::percent_encode(name));
    call.res.status = 200;
    call.res.set_content(*data, content_type_for(*file));
}

// Numbers go before the last extension: if "report.txt" is taken the result is "report-1.txt",
// then "report-2.txt", and "a.tar.gz" becomes "a.tar-1.gz". After 9999 taken numbers the current
// time in milliseconds is used.
std::string unique_name(const fs::path& dir, const std::string& name) {
    std::error_code ec;
    if (!fs::exists(dir / name, ec)) return name;
    fs::path p(name);
    for (int i = 1; i < 10000; ++i) {
        std::string candidate = p.stem().string() + "-" + std::to_string(i) + p.extension().string();
        if (!fs::exists(dir / candidate, ec)) return candidate;
    }
    return p.stem().string() + "-" + std::to_string(companion::now_ms()) + p.extension().string();
}

void upload_inbox(Call& call, Services& s) {
    auto w = workspace_of(call, s);
    if (!w) return;
    if (!call.req.has_file("file")) return reply_error(call, 400, "invalid_request", "file is required");
    auto file = call.req.get_file_value("file");
    // The optional text part is looked up in the same way as the uploaded file. It may name a
    // subfolder; without it only the last component of the client's file name is used, and
    // "upload.bin" if that is empty too.
    std::string relative = call.req.has_file("path") ? companion::trim(call.req.get_file_value("path").content) : "";
    if (relative.empty()) relative = fs::path(file.filename).filename().string();
    if (relative.empty()) relative = "upload.bin";
    fs::path root = shared_dir(*w, "inbox");
    auto target = shared_file(*w, "inbox", relative);
    if (!target) return reply_error(call, 400, "invalid_path", target.error());
    // The free name is looked for in the folder the checked path leads to, so an upload to
    // "notes/a.txt" may become "notes/a-1.txt" but stays in that subfolder.
    fs::path final_file = target->parent_path() / unique_name(target->parent_path(), target->filename().string());
    if (auto written = companion::write_file_atomic(final_file, file.content); !written)
        return reply_error(call, 500, "write_failed", written.error());
    // The reply is built from the final name, since the number added above may make it differ from
    // the requested one.
    std::string rel = final_file.lexically_relative(root).string();
    reply(call, 200, json{{"ok", true}, {"id", rel}, {"path", ".opencode/tarnwell/inbox/" + rel}, {"bytes", file.content.size()}});
}

}  // namespace

// The handlers hold s by reference, so the Services object must outlive the router. Text and blob
// routes share their handlers through the flag, and the artifacts routes read the folder named
// outbox.
void add_file_routes(Router& r, Services& s) {
    r.add("GET", "/workspace/:w/files/content", [&s](Call& c) { read_file(c, s, false); });
    r.add("POST", "/workspace/:w/files/content", [&s](Call& c) { write_file(c, s, false); });
    r.add("DELETE", "/workspace/:w/files/content", [&s](Call& c) { delete_file(c, s); });
    r.add("GET", "/workspace/:w/files/blob", [&s](Call& c) { read_file(c, s, true); });
    r.add("POST", "/workspace/:w/files/blob", [&s](Call& c) { write_file(c, s, true); });
    r.add("DELETE", "/workspace/:w/files/blob", [&s](Call& c) { delete_file(c, s); });
    r.add("GET", "/workspace/:w/inbox", [&s](Call& c) { list_shared(c, s, "inbox"); });
    r.add("POST", "/workspace/:w/inbox", [&s](Call& c) { upload_inbox(c, s); });
    r.add("GET", "/workspace/:w/inbox/:item", [&s](Call& c) { download_shared(c, s, "inbox"); });
    r.add("GET", "/workspace/:w/artifacts", [&s](Call& c) { list_shared(c, s, "outbox"); });
    r.add("GET", "/workspace/:w/artifacts/:item", [&s](Call& c) { download_shared(c, s, "outbox"); });
}

}  // namespace tarnwell
