// The web interface's files, embedded in the executable at build time, and
// the lookup that maps a request path of the application's origin to a file:
// a path that names no file gets the page, so the interface routes itself.
#pragma once

#include "util/result.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvina {

// How an asset's bytes are stored: as they are, or as one zstd frame (the
// embedded build, which would otherwise make up most of the executable).
enum class AssetEncoding { identity, zstd };

struct Asset {
    std::string_view path;  // absolute, e.g. "/index.html"
    std::string_view data;  // the stored bytes
    std::string_view mime;
    AssetEncoding encoding = AssetEncoding::identity;
    size_t size = 0;  // the original length of a compressed asset
};

// The file's own bytes; an error when a compressed asset does not decode to
// exactly its recorded length.
Result<std::string> decode_asset(const Asset& asset);

class AssetTable {
public:
    AssetTable() = default;
    explicit AssetTable(std::vector<Asset> assets);

    // Exact lookup; a key without a leading "/" gets one.
    const Asset* find(std::string_view key) const;
    // The request lookup: path, path + ".html", path + "/index.html", then
    // "index.html".
    const Asset* resolve(std::string_view request_path) const;
    size_t size() const { return m_assets.size(); }
    const std::vector<Asset>& all() const { return m_assets; }

private:
    std::vector<Asset> m_assets;  // sorted by path
};

// Content type by file extension.
std::string_view mime_for_path(std::string_view path);

// The table generated from the web build (empty when built without it).
const AssetTable& embedded_assets();
// 'sha256-…' sources of every script file of the table.
const std::vector<std::string_view>& embedded_script_hashes();

}  // namespace corvina
