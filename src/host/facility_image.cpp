// Image facility: images held by the host as RGBA pixels behind a resource
// id, made from RGBA data, from encoded bytes or from a file within the
// local-file scope; the resource facility closes them.
#include "host/facility_ops.h"

#include <map>

namespace corvina::host {

namespace {

using Grant = config::GrantedOperation;

// `rgba` is packed row after row with no padding, four bytes per pixel, so its size is width ×
// height × 4: a 2 × 3 image has 24 bytes. Both from_rgba and from_pixbuf establish this before an
// image is kept.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// Main thread only.
std::map<int, Image>& images() {
    // Entries stay, pixels included, until close_resource erases them; nothing here evicts images
    // the page forgets to close.
    static std::map<int, Image> table;
    return table;
}

int keep(Image image) {
    static int next = 0;
    // Ids start at 1 and only grow, so the id of a closed image is not handed out again and a
    // stale one is reported as unknown instead of reaching another image.
    images()[++next] = std::move(image);
    return next;
}

std::vector<uint8_t> bytes_arg(const json& a, const char* key) {
    auto it = a.find(key);
    if (it == a.end() || !it->is_array()) throw ArgumentError{std::string("invalid args `") + key + "`: expected bytes"};
    std::vector<uint8_t> out;
    out.reserve(it->size());
    for (auto& b : *it) {
        // The type test refuses -1 and 1.5, which json stores as signed and floating values, and
        // the range test refuses 256.
        if (!b.is_number_unsigned() || b.get<unsigned>() > 255) {
            throw ArgumentError{std::string("invalid args `") + key + "`: expected bytes"};
        }
        out.push_back(static_cast<uint8_t>(b.get<unsigned>()));
    }
    return out;
}

Result<Image> from_pixbuf(GdkPixbuf* pixbuf) {
    // This makes a new four-channel copy even when the source already has alpha. FALSE means no
    // colour is turned transparent, so the three zeros have no effect. The caller keeps its own
    // reference to `pixbuf`; only the copy is released here.
    GdkPixbuf* rgba = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
    if (!rgba) return err("Failed to read the image");
    Image image;
    image.width = gdk_pixbuf_get_width(rgba);
    image.height = gdk_pixbuf_get_height(rgba);
    int stride = gdk_pixbuf_get_rowstride(rgba);
    const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
    for (int y = 0; y < image.height; ++y) {
        // Rows are copied one at a time because the row stride may be larger than width × 4, and
        // any padding would break the packed layout that Image promises.
        image.rgba.insert(image.rgba.end(), pixels + y * stride, pixels + y * stride + image.width * 4);
    }
    g_object_unref(rgba);
    return image;
}

void answer_image(Result<Image> image, FacilityReply& r) {
    if (!image) return r(err(image.error()));
    // Only the id goes back to the page; the pixels stay in the host until asked for through
    // `rgba`.
    int id = keep(std::move(*image));
    r(json{{"rid", id}});
}

void from_rgba(GtkHost&, const Grant&, const json& a, FacilityReply r) {
    Image image;
    image.rgba = bytes_arg(a, "rgba");
    image.width = static_cast<int>(arg_number(a, "width").value_or(0));
    image.height = static_cast<int>(arg_number(a, "height").value_or(0));
    // A missing width or height counts as 0 and is refused here. The product is taken in size_t
    // because it can exceed an int: 50000 × 50000 × 4 is ten thousand million. A 2 × 2 image must
    // bring exactly 16 bytes.
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4) {
        return r(err("RGBA data does not match the width and height"));
    }
    answer_image(std::move(image), r);
}

void from_bytes(GtkHost&, const Grant&, const json& a, FacilityReply r) {
    auto bytes = bytes_arg(a, "bytes");
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* error = nullptr;
    bool wrote = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error);
    // Closing is needed either way; its error matters only after a good write.
    bool closed = gdk_pixbuf_loader_close(loader, wrote ? &error : nullptr);
    // The loader owns this pixbuf, so it must be converted before the loader is released below.
    GdkPixbuf* pixbuf = wrote && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    // The message is copied into the result before g_clear_error frees it. `error` can still be
    // null when the loader reports no failure but has no picture, hence the fallback text.
    Result<Image> image = pixbuf ? from_pixbuf(pixbuf) : Result<Image>(err(std::string("Failed to decode the image: ") +
                                                                         (error ? error->message : "unknown format")));
    g_clear_error(&error);
    g_object_unref(loader);
    answer_image(std::move(image), r);
}

void from_path(GtkHost& host, const Grant&, const json& a, FacilityReply r) {
    auto path = need_text(a, "path");
    // Files are read only where the local-file protocol may read them.
    auto allowed = scope::path_allowed({config::asset_protocol_scope(), {}}, host.native().bases, path);
    if (!allowed) return r(err("Not allowed to read path " + path));
    GError* error = nullptr;
    // Opens the path that the scope check returned, not the text the page sent, so the file read
    // is the one that was checked.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(allowed->c_str(), &error);
    if (!pixbuf) {
        std::string message = error ? error->message : "unknown format";
        g_clear_error(&error);
        return r(err("Failed to read the image: " + message));
    }
    auto image = from_pixbuf(pixbuf);
    // from_pixbuf copied the pixels, so the decoded picture can go before the answer is made.
    g_object_unref(pixbuf);
    answer_image(std::move(image), r);
}

// On failure this has already answered through `r`, so a caller that gets null must return without
// answering again. A missing `rid` is treated like an unknown one.
const Image* find(const json& a, FacilityReply& r) {
    auto rid = arg_number(a, "rid");
    auto it = rid ? images().find(static_cast<int>(*rid)) : images().end();
    if (it == images().end()) {
        r(err("Unknown image resource"));
        return nullptr;
    }
    return &it->second;
}

void rgba(GtkHost&, const Grant&, const json& a, FacilityReply r) {
    // The bytes travel as a JSON array of numbers, the same form that from_rgba accepts.
    if (auto* image = find(a, r)) r(json(image->rgba));
}

void size(GtkHost&, const Grant&, const json& a, FacilityReply r) {
    if (auto* image = find(a, r)) r(json{{"width", image->width}, {"height", image->height}});
}

void close_resource(GtkHost&, const Grant&, const json& a, FacilityReply r) {
    // Erasing an id that is not in the table does nothing, so closing twice is answered with null
    // as well.
    if (auto rid = arg_number(a, "rid")) images().erase(static_cast<int>(*rid));
    r(json(nullptr));
}

}  // namespace

std::vector<OperationEntry> image_operations() {
    return {
        {"image", "from_rgba", from_rgba}, {"image", "from_bytes", from_bytes}, {"image", "from_path", from_path},
        {"image", "rgba", rgba},           {"image", "size", size},             {"resource", "close", close_resource},
    };
}

}  // namespace corvina::host
