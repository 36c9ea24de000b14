// Command-line parsing for the stand-in programs: long options with a value
// ("--port 80" or "--port=80"), flags ("--detach"), repeatable options and
// positional words. An unknown option, a missing value or a repeated
// single-use option is an error, never silently ignored.
#pragma once

#include "common/result.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace companion {

struct OptionSpec {
    std::string name;  // without the leading "--"
    enum Kind { value, flag, repeated } kind = value;
};

class ParsedArgs {
public:
    std::optional<std::string> get(const std::string& name) const;
    const std::vector<std::string>& all(const std::string& name) const;
    bool flag(const std::string& name) const { return m_flags.count(name) > 0; }
    const std::vector<std::string>& positionals() const { return m_positionals; }

    // Parses a whole-number port 0..65535 from option `name`.
    Outcome<std::optional<int>> port(const std::string& name) const;

private:
    friend Outcome<ParsedArgs> parse_args(const std::vector<std::string>&, const std::vector<OptionSpec>&);
    std::map<std::string, std::vector<std::string>> m_values;
    std::set<std::string> m_flags;
    std::vector<std::string> m_positionals;
};

Outcome<ParsedArgs> parse_args(const std::vector<std::string>& argv, const std::vector<OptionSpec>& specs);

// Parses a decimal port 0..65535.
std::optional<int> parse_port(const std::string& text);

std::string trim(const std::string& s);

}  // namespace companion
