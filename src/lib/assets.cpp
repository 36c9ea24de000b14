/*
 * Finds an embedded file for a request path, unpacks its bytes and names its content type. The
 * table is sorted once at construction, and the lookups rely on that order for a binary search.
 * resolve tries several spellings of a path through find, whose result points into the table and
 * lives as long as it does.
 */
#include "lib/assets.h"

#include <zstd.h>

#include <algorithm>

namespace corvina {

Result<std::string> decode_asset(const Asset& asset) {
    if (asset.encoding == AssetEncoding::identity) return std::string(asset.data);
    // The buffer has exactly the recorded size: a longer frame makes zstd report an error, and a
    // shorter one is caught by the length check below.
    std::string out(asset.size, '\0');
    if (asset.size == 0 && asset.data.empty()) return out;
    size_t n = ZSTD_decompress(out.data(), out.size(), asset.data.data(), asset.data.size());
    if (ZSTD_isError(n)) return err("Failed to decompress " + std::string(asset.path) + ": " + ZSTD_getErrorName(n));
    if (n != asset.size) return err("Failed to decompress " + std::string(asset.path) + ": wrong length");
    return out;
}

AssetTable::AssetTable(std::vector<Asset> assets) : m_assets(std::move(assets)) {
    std::sort(m_assets.begin(), m_assets.end(), [](const Asset& a, const Asset& b) { return a.path < b.path; });
}

const Asset* AssetTable::find(std::string_view key) const {
    std::string k;
    if (key.empty() || key.front() != '/') {
        k.reserve(key.size() + 1);
        k.push_back('/');
    }
    k.append(key);
    auto it = std::lower_bound(m_assets.begin(), m_assets.end(), k,
                               [](const Asset& a, const std::string& p) { return a.path < p; });
    // lower_bound gives the first path not below k, which may be a different file.
    if (it == m_assets.end() || it->path != k) return nullptr;
    return &*it;
}

const Asset* AssetTable::resolve(std::string_view request_path) const {
    std::string path(request_path);
    // "/docs/" becomes "docs" and is tried as "/docs", "/docs.html" and "/docs/index.html", while
    // "/" becomes empty and gets the page.
    if (!path.empty() && path.back() == '/') path.pop_back();
    if (path.empty()) {
        path = "index.html";
    } else if (path.front() == '/') {
        path.erase(0, 1);
    }
    if (auto a = find(path)) return a;
    if (auto a = find(path + ".html")) return a;
    if (auto a = find(path + "/index.html")) return a;
    // Null comes back only when the table has no "/index.html".
    return find("index.html");
}

std::string_view mime_for_path(std::string_view path) {
    // The match is case-sensitive, so "a.PNG" falls through to the octet-stream type.
    auto dot = path.rfind('.');
    std::string_view ext = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
    struct Entry {
        std::string_view ext, mime;
    };
    static constexpr Entry kTypes[] = {
        {"html", "text/html; charset=utf-8"}, {"js", "text/javascript; charset=utf-8"},
        {"mjs", "text/javascript; charset=utf-8"}, {"css", "text/css; charset=utf-8"},
        {"json", "application/json"}, {"map", "application/json"}, {"svg", "image/svg+xml"},
        {"png", "image/png"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"gif", "image/gif"},
        {"webp", "image/webp"}, {"ico", "image/x-icon"}, {"woff2", "font/woff2"}, {"woff", "font/woff"},
        {"ttf", "font/ttf"}, {"otf", "font/otf"}, {"wasm", "application/wasm"}, {"txt", "text/plain; charset=utf-8"},
        {"webmanifest", "application/manifest+json"},
    };
    for (auto& e : kTypes) {
        if (e.ext == ext) return e.mime;
    }
    return "application/octet-stream";
}

}  // namespace corvina
