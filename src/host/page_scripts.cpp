#include "host/page_scripts.h"

#include "host/main_thread.h"

#include <mutex>
#include <vector>

namespace corvina::host {

namespace {

void evaluate(GtkHost::Native& n, const std::string& script) {
    if (!n.view || !is_app_uri(webkit_web_view_get_uri(n.view))) return;
    webkit_web_view_evaluate_javascript(n.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

// Scripts waiting for the main-loop turn that sends them. Only the process's
// one window hands scripts over.
class Waiting {
public:
    // False when the script must go now, on the main thread: nothing waits
    // ahead of it.
    bool add(GtkHost::Native& n, std::string& script, bool main_thread) {
        std::lock_guard lock(m_mutex);
        if (m_scripts.empty() && main_thread) return false;
        m_scripts.push_back(std::move(script));
        if (m_scripts.size() == 1) post_to_main([this, &n] { flush(n); });
        return true;
    }

    bool empty() {
        std::lock_guard lock(m_mutex);
        return m_scripts.empty();
    }

private:
    void flush(GtkHost::Native& n) {
        std::vector<std::string> scripts;
        {
            std::lock_guard lock(m_mutex);
            scripts.swap(m_scripts);
        }
        if (scripts.size() == 1) return evaluate(n, scripts.front());
        // Each as if alone: one that throws does not keep the others out.
        std::string joined;
        for (const auto& s : scripts) joined.append("try{").append(s).append("}catch(e){};");
        evaluate(n, joined);
    }

    std::mutex m_mutex;
    std::vector<std::string> m_scripts;
};

Waiting g_waiting;

}  // namespace

void send_to_page(GtkHost::Native& native, std::string script) {
    bool main_thread = on_main_thread();
    if (!g_waiting.add(native, script, main_thread)) evaluate(native, script);
}

bool page_scripts_waiting() { return !g_waiting.empty(); }

}  // namespace corvina::host
