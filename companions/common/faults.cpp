/*
 * Reads fault switches from the environment into a Faults value and carries them out at the
 * moments the program asks. load_faults picks the variable, parse_faults splits its text at
 * commas, and apply_switch checks each item and sets its field. The program then passes the result
 * to the functions below: startup faults before it opens a port, the crash timer once it serves,
 * and the health functions for each health request. They only read the Faults, so nothing changes
 * after loading.
 */
#include "common/faults.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace companion {

namespace {

bool parse_int(const std::string& text, int& out) {
    // Nine digits always fit an int, so stoi cannot overflow. Signs are refused along with other
    // non-digits.
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    out = std::stoi(text);
    return true;
}

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Splits at the first colon and returns false with an error text if the item is unknown or
// malformed. A colon with nothing after it counts as a given value, so "health-slow:" is an error
// while "health-slow" takes the default.
bool apply_switch(const std::string& item, Faults& out, std::string& error) {
    size_t colon = item.find(':');
    std::string name = colon == std::string::npos ? item : item.substr(0, colon);
    std::string arg = colon == std::string::npos ? "" : item.substr(colon + 1);
    bool has_arg = colon != std::string::npos;
    int n = 0;
    auto number = [&](bool required, int fallback) {
        if (!has_arg && !required) {
            n = fallback;
            return true;
        }
        if (!parse_int(arg, n)) {
            error = "fault switch '" + item + "' needs a whole number";
            return false;
        }
        return true;
    };
    auto flag = [&](bool& field) {
        if (has_arg) {
            error = "fault switch '" + name + "' takes no value";
            return false;
        }
        field = true;
        return true;
    };
    if (name == "health-slow") {
        if (!number(false, 5000)) return false;
        out.health_delay_ms = n;
        return true;
    }
    if (name == "exit-early") {
        if (!number(true, 0)) return false;
        if (n > 255) {
            error = "fault switch '" + item + "' needs an exit code from 0 to 255";
            return false;
        }
        out.exit_early = n;
        return true;
    }
    if (name == "crash-after") {
        if (!number(true, 0)) return false;
        out.crash_after_ms = n;
        return true;
    }
    if (name == "health-503") {
        // Users cannot enter -1, since parse_int accepts digits only, so it can stand for "no time
        // limit".
        if (!number(false, -1)) return false;
        out.health_503_ms = n;
        return true;
    }
    if (name == "health-500") return flag(out.health_500);
    if (name == "unhealthy") return flag(out.unhealthy);
    if (name == "no-opencode") return flag(out.no_opencode);
    if (name == "refuse-tokens") return flag(out.refuse_tokens);
    if (name == "hang") return flag(out.hang);
    error = "unknown fault switch '" + name + "'";
    return false;
}

}  // namespace

bool parse_faults(const std::string& text, Faults& out, std::string& error) {
    size_t start = 0;
    // The bound includes the end of the text, where substr still yields an empty string. Empty
    // items are skipped, so "hang," is valid, and a switch given twice keeps its later value.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string item = trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!item.empty() && !apply_switch(item, out, error)) return false;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return true;
}

Faults load_faults(const char* program_key) {
    std::string specific = std::string("CORVINA_STANDIN_FAIL_") + program_key;
    const char* value = std::getenv(specific.c_str());
    const char* source = specific.c_str();
    // getenv returns null only for an unset variable, so an empty specific one still blocks the
    // shared one.
    if (!value) {
        value = std::getenv("CORVINA_STANDIN_FAIL");
        source = "CORVINA_STANDIN_FAIL";
    }
    Faults faults;
    if (!value) return faults;
    std::string error;
    if (!parse_faults(value, faults, error)) {
        std::fprintf(stderr, "%s: %s\n", source, error.c_str());
        std::exit(2);
    }
    return faults;
}

void apply_startup_faults(const Faults& faults, const char* program_name) {
    // Checked first, so exit-early wins when hang is set too. _Exit runs no exit handlers or
    // static destructors.
    if (faults.exit_early) {
        std::fprintf(stderr, "%s: exiting early with code %d (fault switch)\n", program_name, *faults.exit_early);
        std::fflush(stderr);
        std::_Exit(*faults.exit_early);
    }
    if (faults.hang) {
        std::fprintf(stderr, "%s: hanging without opening a port (fault switch)\n", program_name);
        std::fflush(stderr);
        // pause returns after a handled signal, so the loop is needed to keep hanging.
        for (;;) ::pause();
    }
}

void arm_crash_timer(const Faults& faults, const char* program_name, void (*before_exit)()) {
    if (!faults.crash_after_ms) return;
    int ms = *faults.crash_after_ms;
    // The thread copies the delay but keeps only the pointer to the program name, which must stay
    // valid until the timer fires. before_exit runs on this thread, alongside whatever the program
    // is still doing.
    std::thread([ms, program_name, before_exit] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        if (before_exit) before_exit();
        std::fprintf(stderr, "%s: crashing with code 1 (fault switch)\n", program_name);
        std::fflush(stderr);
        std::_Exit(1);
    }).detach();
}

// Blocks the calling thread for the whole delay.
void delay_health(const Faults& faults) {
    if (faults.health_delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(*faults.health_delay_ms));
}

bool health_unavailable(const Faults& faults) {
    if (!faults.health_503_ms) return false;
    if (*faults.health_503_ms < 0) return true;
    // Time counts from the creation of the Faults value, not from the first request: with 2000, a
    // request at 1500 ms gets true and one at 2500 ms false.
    return std::chrono::steady_clock::now() - faults.loaded_at < std::chrono::milliseconds(*faults.health_503_ms);
}

}  // namespace companion
