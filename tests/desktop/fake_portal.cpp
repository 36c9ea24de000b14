// The stand-in desktop portal as a program of its own, for test drivers
// written in other languages: it runs FakeDesktop's private session bus in
// the folder given as its argument and writes {"address": ...} as its first
// line. Each line it reads is one command:
//   ["file:///a", ...]   answer the next file chooser with these URIs
//   null                 cancel the next file chooser
//   "calls"              write the chooser calls so far as one JSON line
//   "shown"              write the items the file manager was asked to show
// The end of its input ends it (and its bus).
#include "support/fake_desktop.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    using corvina::desktop::FakeDesktop;
    using nlohmann::json;
    if (argc != 2) {
        std::cerr << "usage: corvina_fake_portal <folder>\n";
        return 2;
    }
    try {
        FakeDesktop desktop(argv[1]);
        std::cout << json{{"address", desktop.address()}}.dump() << std::endl;
        for (std::string line; std::getline(std::cin, line);) {
            if (line.empty()) continue;
            json command = json::parse(line, nullptr, false);
            if (command.is_null()) {
                desktop.answer_next_chooser(std::nullopt);
            } else if (command.is_array()) {
                desktop.answer_next_chooser(command.get<std::vector<std::string>>());
            } else if (command == "calls") {
                json calls = json::array();
                for (const auto& call : desktop.chooser_calls())
                    calls.push_back({{"method", call.method}, {"title", call.title}, {"options", call.options}});
                std::cout << calls.dump() << std::endl;
            } else if (command == "shown") {
                std::cout << json(desktop.shown()).dump() << std::endl;
            } else {
                std::cout << json{{"error", "unknown command"}}.dump() << std::endl;
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "corvina_fake_portal: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
