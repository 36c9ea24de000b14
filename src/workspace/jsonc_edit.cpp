/*
 * Changes values inside JSONC or JSON5 text by editing only the bytes concerned, so that comments
 * and layout elsewhere survive. Scanner turns the text into a tree of JsoncValue with byte
 * offsets; remove_item(), append_item() and splice() use those offsets to build a new text.
 * Offsets hold only for the exact text that was scanned, so reconcile() scans again after each
 * edit. edit_jsonc_to() drives the whole and parses the result at the end, returning it only if it
 * reads as the value asked for.
 */
#include "workspace/jsonc_edit.h"

#include "workspace/json5_reader.h"

#include <algorithm>

namespace corvina::workspace {

namespace {

constexpr size_t npos = std::string::npos;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Where the document starts: past a byte-order mark, which the file keeps
// but which is no part of the value.
size_t content_start(std::string_view text) { return text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0; }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
// Leaves out the line feed, so it can test a stretch within one line. The carriage return is in,
// because lines are split at '\n' and one from a CRLF file ends in '\r'.
bool is_blank_char(char c) { return c == ' ' || c == '\t' || c == '\r'; }
// Wide enough for literals, signed and hexadecimal numbers and exponents; whether the word means
// anything is not tested.
bool is_word_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '.' || c == '+' || c == '-';
}

// A recursive descent over the text that records where values, keys and commas are. It checks the
// structure but not the words: [foo] scans without error and is left for the JSON reader to
// refuse. Offsets count from the start of the text, byte-order mark included.
class Scanner {
public:
    explicit Scanner(std::string_view text) : m_text(text), m_pos(content_start(text)) {}

    Result<JsoncValue> document() {
        auto top = value();
        if (!top) return top;
        skip();
        // Only blanks and comments may follow the value.
        if (m_pos != m_text.size()) return fail("text after the value");
        return top;
    }

private:
    std::string_view m_text;
    size_t m_pos;
    int m_depth = 0;

    Error fail(const std::string& what) const { return err(what + " at byte " + std::to_string(m_pos)); }
    bool at(char c) const { return m_pos < m_text.size() && m_text[m_pos] == c; }

    void skip() {
        while (m_pos < m_text.size()) {
            if (is_space(m_text[m_pos])) {
                ++m_pos;
            } else if (m_text.substr(m_pos, 2) == "//") {
                m_pos = std::min(m_text.find('\n', m_pos), m_text.size());
            } else if (m_text.substr(m_pos, 2) == "/*") {
                size_t close = m_text.find("*/", m_pos + 2);
                // An open block comment runs to the end of the text and is no failure here.
                m_pos = close == npos ? m_text.size() : close + 2;
            } else {
                return;
            }
        }
    }

    bool string_token() {
        // Expects m_pos on the opening quote, and leaves it behind the closing one.
        char quote = m_text[m_pos++];
        while (m_pos < m_text.size()) {
            char c = m_text[m_pos++];
            if (c == '\\') {
                // The escaped character is skipped unread, so an escaped quote does not end the
                // string. After a backslash at the very end m_pos lies past the text, and the loop
                // test catches that.
                ++m_pos;
            } else if (c == quote) {
                return true;
            }
        }
        return false;
    }

    Result<JsoncValue> value() {
        skip();
        JsoncValue v;
        v.begin = m_pos;
        if (m_pos >= m_text.size()) return fail("missing value");
        char c = m_text[m_pos];
        if (c == '{' || c == '[') {
            // value() and container() call each other, so this limit bounds the stack that a
            // deeply nested text can use.
            if (++m_depth > 512) return fail("nesting too deep");
            auto filled = container(v, c == '{');
            --m_depth;
            if (!filled) return Error{filled.error()};
        } else if (c == '"' || c == '\'') {
            v.kind = JsoncValue::Kind::string;
            if (!string_token()) return fail("unterminated string");
        } else {
            while (m_pos < m_text.size() && is_word_char(m_text[m_pos])) ++m_pos;
            // An empty word means that a value is missing: in "[1,,2]" the second comma is met
            // here.
            if (m_pos == v.begin) return fail("unexpected character");
        }
        v.end = m_pos;
        return v;
    }

    Result<void> container(JsoncValue& v, bool object) {
        v.kind = object ? JsoncValue::Kind::object : JsoncValue::Kind::array;
        const char close = object ? '}' : ']';
        ++m_pos;
        for (;;) {
            skip();
            // Tested before each item, which accepts both an empty container and a trailing comma:
            // "[1,]" yields one item.
            if (at(close)) {
                ++m_pos;
                return {};
            }
            JsoncItem item;
            // For an object this is where the key begins, for an array where the value does.
            item.begin = m_pos;
            if (object) {
                auto key = this->key();
                if (!key) return Error{key.error()};
                item.key = std::move(*key);
                skip();
                if (!at(':')) return fail("missing ':'");
                ++m_pos;
            }
            auto inner = value();
            if (!inner) return Error{inner.error()};
            item.value = std::move(*inner);
            skip();
            if (at(',')) {
                // Only an item followed by a comma gets a position here; remove_item() and
                // append_item_impl() compare it with npos to tell the two cases apart. Since an
                // item without a comma has to be followed by the closing bracket, only the last
                // can lack one.
                item.comma = m_pos++;
            } else if (!at(close)) {
                return fail("missing ',' or closing bracket");
            }
            v.items.push_back(std::move(item));
        }
    }

    Result<std::string> key() {
        size_t start = m_pos;
        if (at('"') || at('\'')) {
            if (!string_token()) return fail("unterminated string");
            auto decoded = parse_json5(m_text.substr(start, m_pos - start));
            if (!decoded || !decoded->is_string()) return fail("unreadable key");
            return decoded->get<std::string>();
        }
        while (m_pos < m_text.size() &&
               (std::isalnum(static_cast<unsigned char>(m_text[m_pos])) || m_text[m_pos] == '_' || m_text[m_pos] == '$')) {
            ++m_pos;
        }
        if (m_pos == start) return fail("missing key");
        return std::string(m_text.substr(start, m_pos - start));
    }
};

size_t line_start(std::string_view text, size_t pos) {
    // The search starts before pos, so a line feed at pos belongs to the line it ends. Position 0
    // is handled apart because pos - 1 would wrap round. In "ab\ncd", position 4 gives 3.
    size_t nl = pos == 0 ? npos : text.rfind('\n', pos - 1);
    return nl == npos ? 0 : nl + 1;
}

size_t line_end(std::string_view text, size_t pos) { return std::min(text.find('\n', pos), text.size()); }

// True for an empty range. The caller has to keep begin <= end within the text.
bool only(std::string_view text, size_t begin, size_t end, bool (*allowed)(char)) {
    return std::all_of(text.begin() + begin, text.begin() + end, allowed);
}

// The spaces and tabs that open the line holding `pos`.
std::string indent_of(std::string_view text, size_t pos) {
    size_t start = line_start(text, pos);
    size_t stop = start;
    while (stop < text.size() && (text[stop] == ' ' || text[stop] == '\t')) ++stop;
    return std::string(text.substr(start, stop - start));
}

// A single CRLF anywhere decides for the whole text.
std::string newline_of(std::string_view text) { return text.find("\r\n") != npos ? "\r\n" : "\n"; }

bool spans_lines(std::string_view text, const JsoncValue& v) {
    // A line feed within a comment or a nested value counts as well.
    return text.substr(v.begin, v.end - v.begin).find('\n') != std::string_view::npos;
}

// True when `pos` is the first thing on its line.
bool starts_line(std::string_view text, size_t pos) { return only(text, line_start(text, pos), pos, is_blank_char); }

// One level of indentation as the container's items use it; two spaces when
// the container shows none.
std::string indent_unit(std::string_view text, const JsoncValue& container) {
    const std::string outer = indent_of(text, container.begin);
    for (auto& item : container.items) {
        if (!starts_line(text, item.begin)) continue;
        std::string inner = indent_of(text, item.begin);
        // Only an indentation that extends the container's own can be split into levels: with 2
        // spaces outside and 6 inside, the unit is 4 spaces. Where tabs and spaces do not line up,
        // the next item is tried.
        if (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0) return inner.substr(outer.size());
    }
    return "  ";
}

// How render() lays out a value. Nested calls deepen only the indentation; without multiline,
// indent and unit have no effect on the output.
struct Layout {
    bool multiline = false;
    std::string indent;  // of the line the value starts on
    std::string unit;
    std::string newline;
};

// Scalars and empty containers come straight from dump(), and containers are put together here,
// since dump() cannot start from an existing indentation. On one line, an object holding a list
// comes out as {"a": [1, 2]}. The replace handler puts U+FFFD where a string is not valid UTF-8,
// where dump() would otherwise throw.
template <class Json>
std::string render(const Json& v, const Layout& layout) {
    if (!v.is_structured() || v.empty()) return v.dump(-1, ' ', false, Json::error_handler_t::replace);
    const bool object = v.is_object();
    Layout inner = layout;
    inner.indent += layout.unit;
    std::string out(1, object ? '{' : '[');
    bool first = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        out += layout.multiline ? layout.newline + inner.indent : std::string(first ? "" : " ");
        // Dumped as a string value, so that quotes and control characters in a key are escaped.
        // Only object iterators have a key; asking an array's for one throws.
        if (object) out += Json(it.key()).dump(-1, ' ', false, Json::error_handler_t::replace) + ": ";
        out += render(*it, inner);
        first = false;
    }
    if (layout.multiline) out += layout.newline + layout.indent;
    out += object ? '}' : ']';
    return out;
}

// The key is absent for array items, and then only the value is written.
template <class Json>
std::string item_text(const std::optional<std::string>& key, const Json& value, const Layout& layout) {
    std::string out;
    if (key) out = nlohmann::json(*key).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ": ";
    return out + render(value, layout);
}

// Replaces [begin, end) with the new text; equal offsets make it an insertion.
struct Edit {
    size_t begin;
    size_t end;
    std::string with;
};

// Applies edits that do not overlap, in any order.
std::string apply(std::string_view text, std::vector<Edit> edits) {
    // From the back of the text to the front, so that an edit does not shift the offsets of those
    // still to come. Two edits with the same begin would have no fixed order.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin > b.begin; });
    std::string out(text);
    for (auto& e : edits) out.replace(e.begin, e.end - e.begin, e.with);
    return out;
}

}  // namespace

const JsoncItem* JsoncValue::find_last(std::string_view key) const {
    // Searched from the back because the JSON reader, too, keeps the last of several equal keys.
    // The pointer refers into items and is good only while they stay unchanged.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        if (it->key == key) return &*it;
    }
    return nullptr;
}

Result<JsoncValue> scan_jsonc(std::string_view text) { return Scanner(text).document(); }

std::string jsonc_string(std::string_view text, const JsoncValue& value) {
    auto decoded = parse_json5(text.substr(value.begin, value.end - value.begin));
    // A value that is not a string gives an empty result, just as an empty string does.
    return decoded && decoded->is_string() ? decoded->get<std::string>() : std::string();
}

std::string splice(std::string_view text, size_t begin, size_t end, std::string_view with) {
    return apply(text, {{begin, end, std::string(with)}});
}

namespace {

// The line holding `at` sets the starting indentation, while `layout_of` decides between one line
// and several and gives the unit. It is a template so that ordered_json keeps its member order;
// plain nlohmann::json sorts its keys.
template <class Json>
std::string render_at_impl(std::string_view text, size_t at, const JsoncValue& layout_of, const Json& value) {
    Layout layout{spans_lines(text, layout_of), indent_of(text, at), indent_unit(text, layout_of), newline_of(text)};
    return render(value, layout);
}

}  // namespace

std::string render_at(std::string_view text, size_t at, const JsoncValue& layout_of, const nlohmann::json& value) {
    return render_at_impl(text, at, layout_of, value);
}


namespace {

struct Span {
    size_t begin;
    size_t end;
};

// The comments in [begin, end), a stretch that holds only spaces and comments.
std::vector<Span> comments_in(std::string_view text, size_t begin, size_t end) {
    std::vector<Span> out;
    size_t pos = begin;
    while (pos < end) {
        if (is_space(text[pos])) {
            ++pos;
        } else if (text.substr(pos, 2) == "//") {
            // The line feed stays outside the span, which leading_comments_start() relies on when
            // it looks for one after the comment.
            size_t stop = std::min(line_end(text, pos), end);
            out.push_back({pos, stop});
            pos = stop;
        } else if (text.substr(pos, 2) == "/*") {
            size_t close = text.find("*/", pos + 2);
            size_t stop = close == npos ? end : std::min(close + 2, end);
            out.push_back({pos, stop});
            pos = stop;
        } else {
            break;
        }
    }
    return out;
}

// Where the comment that belongs to the item starting the line at `first`
// begins: the comments right above it, each opening its own line, with no
// blank line between them and the item. A comment after the comma of the
// item before stays with that item; a blank line ends the run.
size_t leading_comments_start(std::string_view text, const JsoncValue& container, size_t index, size_t first) {
    // Comments before this point belong to the previous item or lie outside the container. An item
    // that has a successor has a comma, so the offset is valid.
    const size_t floor = index > 0 ? container.items[index - 1].comma + 1 : container.begin + 1;
    if (first <= floor) return first;
    auto comments = comments_in(text, floor, first);
    size_t start = first;
    // Climbs from the comment nearest the item, moving start to the line of each one accepted.
    // With "// a", an empty line, "// b" and then the item, "// b" is taken; between "// a" and
    // that line lies an extra line feed, which is_blank_char refuses, and the climb ends.
    for (auto c = comments.rbegin(); c != comments.rend(); ++c) {
        const size_t line = line_start(text, c->begin);
        const bool right_above = start > 0 && text[start - 1] == '\n' && only(text, c->end, start - 1, is_blank_char);
        if (!right_above || line < floor || !only(text, line, c->begin, is_blank_char)) break;
        start = line;
    }
    return start;
}

// Past a comment that ends the line after `pos` (spaces before it allowed);
// `pos` when none does.
size_t past_trailing_comment(std::string_view text, size_t pos) {
    size_t at = pos;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    if (text.substr(at, 2) == "//") return line_end(text, at);
    if (text.substr(at, 2) == "/*") {
        size_t close = text.find("*/", at + 2);
        // A block comment running over several lines does not end this one, so it is left alone.
        // The caller has to check what follows a shorter one.
        if (close != npos && text.substr(at, close - at).find('\n') == std::string_view::npos) return close + 2;
    }
    return pos;
}

}  // namespace

// Takes an item out along with the comma and blanks that would be left over. The container has to
// come from a scan of this same text; an index out of range throws. In "[1, 2, 3]", removing index
// 1 cuts "2, " and gives "[1, 3]"; removing index 2 cuts ", 3" and gives "[1, 2]".
std::string remove_item(std::string_view text, const JsoncValue& container, size_t index) {
    const JsoncItem& item = container.items.at(index);
    size_t begin = item.begin;
    size_t end = item.comma != npos ? item.comma + 1 : item.value.end;
    // An item that starts its line takes the comment ending that line with it.
    const bool starts_its_line = starts_line(text, begin);
    if (starts_its_line) {
        size_t past = past_trailing_comment(text, end);
        // If another item follows on the line, the comment stays.
        if (only(text, past, line_end(text, past), is_blank_char)) end = past;
    }
    std::vector<Edit> edits;
    if (item.comma == npos && index > 0) {
        // The last item: the comma before it goes too, and with it the blank
        // between them when nothing else sits there.
        size_t before = container.items[index - 1].comma;
        // Line breaks count as blank here, so a last item on its own line goes together with the
        // break before it.
        if (only(text, before + 1, begin, is_space)) return splice(text, before, end, "");
        // A comment sits between, so only the comma itself is cut. The second edit begins behind
        // that comma, so the two do not overlap.
        edits.push_back({before, before + 1, ""});
    }
    size_t first = line_start(text, begin);
    size_t last = line_end(text, end);
    // The item has its lines to itself: they go whole, line feed included, so no empty line is
    // left behind.
    if (starts_its_line && only(text, end, last, is_blank_char)) {
        begin = leading_comments_start(text, container, index, first);
        end = last < text.size() ? last + 1 : last;
    } else if (item.comma != npos) {
        while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) ++end;
    }
    edits.push_back({begin, end, ""});
    return apply(text, std::move(edits));
}

namespace {

// Adds an item behind the last one in the style the container already shows. With the closing
// bracket on a line of its own the item gets its own line; otherwise it goes in on the same line.
// A trailing comma in a container of the first kind is kept up.
template <class Json>
std::string append_item_impl(std::string_view text, const JsoncValue& container, const std::optional<std::string>& key,
                             const Json& value) {
    const size_t close = container.end - 1;
    const std::string newline = newline_of(text);
    const std::string unit = indent_unit(text, container);
    const bool close_on_own_line = line_start(text, close) > container.begin && starts_line(text, close);
    // Renders flat, so the indentation can stay empty.
    Layout inline_layout{false, "", unit, newline};

    if (container.items.empty()) {
        if (only(text, container.begin + 1, close, is_space)) {
            // An empty list, or an empty object within a document written on
            // one line, stays on one line; other empty objects open up.
            const bool whole_document = only(text, content_start(text), container.begin, is_space) &&
                                        only(text, container.end, text.size(), is_space);
            if (container.kind == JsoncValue::Kind::array || (!whole_document && text.find('\n') == npos)) {
                // Blanks between the brackets are replaced too: with the key "a" and the value 1,
                // {"b": { }} becomes {"b": {"a": 1}}.
                return splice(text, container.begin + 1, close, item_text(key, value, inline_layout));
            }
            // A document that is just {} becomes three lines: the bracket, the member indented by
            // two spaces, and the closing bracket.
            const std::string outer = indent_of(text, container.begin);
            Layout layout{true, outer + unit, unit, newline};
            return splice(text, container.begin + 1, close,
                          newline + layout.indent + item_text(key, value, layout) + newline + outer);
        }
        if (close_on_own_line) {
            Layout layout{true, indent_of(text, close) + unit, unit, newline};
            // The container holds only comments. Inserting at the start of the bracket's line puts
            // the item below them.
            size_t at = line_start(text, close);
            return splice(text, at, at, layout.indent + item_text(key, value, layout) + newline);
        }
        // Straight before the bracket the item cannot land in a line comment, since one would have
        // pushed the bracket on to a later line.
        return splice(text, close, close, " " + item_text(key, value, inline_layout) + " ");
    }

    const JsoncItem& last = container.items.back();
    const bool trailing_comma = last.comma != npos;
    const size_t after_last = trailing_comma ? last.comma + 1 : last.value.end;
    if (close_on_own_line && line_start(text, close) >= after_last) {
        // Lines up with the last item if that one opens its line, and otherwise goes one unit
        // deeper than the bracket.
        Layout layout{true, starts_line(text, last.begin) ? indent_of(text, last.begin) : indent_of(text, close) + unit,
                      unit, newline};
        size_t at = line_start(text, close);
        std::vector<Edit> edits{{at, at, layout.indent + item_text(key, value, layout) + (trailing_comma ? "," : "") + newline}};
        // The comma goes right behind the value: "1 // one" becomes "1, // one", while at the end
        // of the line it would be part of the comment. With 2 added, a list holding 1 on its own
        // line gets "1," and below it "2".
        if (!trailing_comma) edits.push_back({last.value.end, last.value.end, ","});
        return apply(text, std::move(edits));
    }
    // The old trailing comma becomes the separator: "[1, 2,]" with 3 added gives "[1, 2, 3]".
    if (trailing_comma) return splice(text, after_last, after_last, " " + item_text(key, value, inline_layout));
    return splice(text, after_last, after_last, ", " + item_text(key, value, inline_layout));
}

}  // namespace

std::string append_item(std::string_view text, const JsoncValue& container, const std::optional<std::string>& key,
                        const nlohmann::json& value) {
    return append_item_impl(text, container, key, value);
}


namespace {

bool reads_as(std::string_view text, const JsoncValue& v, const nlohmann::ordered_json& want) {
    auto old = parse_json5(text.substr(v.begin, v.end - v.begin));
    // Compared as plain json, which ignores the order of members, so a value that differs only in
    // that order counts as equal. Text that cannot be parsed does not match.
    return old && *old == nlohmann::json(want);
}

// The scan keeps its items on the heap, so pointers to them survive moving
// the scan; the document itself is named by a null pointer.
struct Found {
    JsoncValue root;
    const JsoncItem* item = nullptr;    // the member holding the value; none for the document
    const JsoncItem* parent = nullptr;  // the member holding its container; none when that is the document
    const JsoncValue& value() const { return item ? item->value : root; }
    const JsoncValue& container() const { return parent ? parent->value : root; }
};

// The value at `path` (keys of nested objects, the last member of a key
// given twice), from a fresh scan of `text`.
Result<Found> locate(std::string_view text, const std::vector<std::string>& path) {
    auto root = scan_jsonc(text);
    if (!root) return Error{root.error()};
    Found found{std::move(*root)};
    for (const auto& key : path) {
        const JsoncValue& here = found.value();
        // Steps only through objects; a path leading into a list or a scalar ends in the error
        // below.
        const JsoncItem* item = here.kind == JsoncValue::Kind::object ? here.find_last(key) : nullptr;
        if (!item) return err("no member " + key);
        // The two pointers move one step behind each other: for the path a, b they end as parent =
        // a and item = b. With an empty path both stay null, and the document itself is meant.
        found.parent = found.item;
        found.item = item;
    }
    return found;
}

// Edits `text` until the value at `path` reads as `want`.
Result<void> reconcile(std::string& text, std::vector<std::string>& path, const nlohmann::ordered_json& want) {
    auto found = locate(text, path);
    if (!found) return Error{found.error()};
    const JsoncValue& v = found->value();
    // Values that already match are not touched, which is what keeps their comments and number
    // spelling.
    if (reads_as(text, v, want)) return {};
    // Unless both sides are objects, the value is replaced whole, so comments inside a changed
    // list go with it. Objects are matched member by member below.
    if (!want.is_object() || v.kind != JsoncValue::Kind::object) {
        // A list or object keeps its own layout (one line or several); any
        // other value takes its container's.
        const size_t at = found->item ? found->item->begin : v.begin;
        const bool own = v.kind == JsoncValue::Kind::object || v.kind == JsoncValue::Kind::array || !found->item;
        text = splice(text, v.begin, v.end, render_at_impl(text, at, own ? v : found->container(), want));
        return {};
    }
    // Members `want` does not have go, every copy of a key given twice.
    std::vector<std::string> gone;
    // Names are gathered first, because the offsets in v are stale after the first removal.
    for (const auto& item : v.items)
        if (!want.contains(item.key) && std::find(gone.begin(), gone.end(), item.key) == gone.end()) gone.push_back(item.key);
    for (const auto& key : gone) {
        // One copy goes per round, with a fresh scan before each, until the key is no longer
        // found.
        for (;;) {
            auto here = locate(text, path);
            if (!here) return Error{here.error()};
            const auto& items = here->value().items;
            auto it = std::find_if(items.begin(), items.end(), [&](const JsoncItem& item) { return item.key == key; });
            if (it == items.end()) break;
            text = remove_item(text, here->value(), static_cast<size_t>(it - items.begin()));
        }
    }
    // Existing members keep their place and new ones go to the end in the order of want: {"b": 1}
    // brought to a = 2, b = 1 becomes {"b": 1, "a": 2}.
    for (auto it = want.begin(); it != want.end(); ++it) {
        auto here = locate(text, path);
        if (!here) return Error{here.error()};
        if (!here->value().find_last(it.key())) {
            text = append_item_impl(text, here->value(), it.key(), it.value());
            continue;
        }
        path.push_back(it.key());
        auto done = reconcile(text, path, it.value());
        // Undone before the result is looked at, so path is as the caller left it on failure too.
        path.pop_back();
        if (!done) return done;
    }
    return {};
}

bool blank(std::string_view text) { return std::all_of(text.begin() + content_start(text), text.end(), is_space); }

}  // namespace

Result<std::string> edit_jsonc_to(std::string_view text, const nlohmann::ordered_json& want) {
    // With nothing to preserve, the value is written out afresh with two spaces per level, behind
    // the byte-order mark if there was one.
    if (blank(text))
        return std::string(text.substr(0, content_start(text))) +
               want.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    // Edits go to a copy, so a failure hands back no half-changed text.
    std::string out(text);
    std::vector<std::string> path;
    if (auto done = reconcile(out, path, want); !done) return err("the text could not be read for editing: " + done.error());
    // Editing works on the scan, which is more lenient than the reader, so the finished text is
    // parsed as a whole. Member order does not count in the comparison.
    auto after = parse_json5(out);
    if (!after || *after != nlohmann::json(want))
        return err("the change cannot be made without rewriting text it does not touch");
    return out;
}

}  // namespace corvina::workspace
