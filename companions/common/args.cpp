/*
 * Sorts a list of words into flags, option values and positional words, checked against the
 * caller's option specs. parse_args walks the words once from left to right and returns an error
 * at the first one that breaks a rule, so a ParsedArgs it hands out is complete. The getters only
 * read that result; port builds on get and parse_port to add the range check.
 */
#include "common/args.h"

namespace companion {

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n\f\v");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n\f\v");
    return s.substr(b, e - b + 1);
}

std::optional<int> parse_port(const std::string& text) {
    std::string t = trim(text);
    // Five digits at most keep stoi far from overflow: 99999 still converts and then fails the
    // range check.
    if (t.empty() || t.size() > 5) return std::nullopt;
    for (char c : t)
        if (c < '0' || c > '9') return std::nullopt;
    int value = std::stoi(t);
    if (value > 65535) return std::nullopt;
    return value;
}

std::optional<std::string> ParsedArgs::get(const std::string& name) const {
    auto it = m_values.find(name);
    if (it == m_values.end() || it->second.empty()) return std::nullopt;
    // For a repeated option this is the value given last; all returns the whole list in order.
    return it->second.back();
}

const std::vector<std::string>& ParsedArgs::all(const std::string& name) const {
    // The function returns a reference, so an absent option needs an empty list that outlives the
    // call.
    static const std::vector<std::string> none;
    auto it = m_values.find(name);
    return it == m_values.end() ? none : it->second;
}

Outcome<std::optional<int>> ParsedArgs::port(const std::string& name) const {
    auto text = get(name);
    // An absent option is a success holding no port; only text that is present but malformed is an
    // error.
    if (!text) return std::optional<int>{};
    auto port = parse_port(*text);
    if (!port) return fail("--" + name + " must be a port number from 0 to 65535, got '" + *text + "'");
    return std::optional<int>{*port};
}

Outcome<ParsedArgs> parse_args(const std::vector<std::string>& argv, const std::vector<OptionSpec>& specs) {
    ParsedArgs out;
    bool only_positionals = false;
    for (size_t i = 0; i < argv.size(); ++i) {
        const std::string& word = argv[i];
        // A lone "--" is too short to be an option and is handled here. Single-dash words such as
        // "-p" count as positional.
        if (only_positionals || word.size() < 3 || word.compare(0, 2, "--") != 0) {
            if (word == "--") {
                only_positionals = true;
                continue;
            }
            out.m_positionals.push_back(word);
            continue;
        }
        std::string name = word.substr(2);
        std::optional<std::string> inline_value;
        if (size_t eq = name.find('='); eq != std::string::npos) {
            inline_value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        const OptionSpec* spec = nullptr;
        for (const auto& s : specs)
            if (s.name == name) spec = &s;
        if (!spec) return fail("unknown option: --" + name);
        if (spec->kind == OptionSpec::flag) {
            if (inline_value) return fail("option --" + name + " takes no value");
            out.m_flags.insert(name);
            continue;
        }
        std::string value;
        if (inline_value) {
            value = *inline_value;
        } else {
            if (i + 1 >= argv.size()) return fail("option --" + name + " needs a value");
            // The next word is taken whatever it looks like, and the increment keeps the loop from
            // reading it again.
            value = argv[++i];
        }
        auto& slot = out.m_values[name];
        // Even an empty value fills the slot, so "--port= --port=80" is refused too.
        if (spec->kind == OptionSpec::value && !slot.empty()) return fail("option --" + name + " given twice");
        slot.push_back(value);
    }
    return out;
}

}  // namespace companion
