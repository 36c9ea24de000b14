// Single instance per user: a lock file and a Unix socket in a private
// runtime folder. A second launch hands its working folder and arguments to
// the running instance over the socket, waits for it to be handled and ends
// with exit code 0. Only peers of the same user are heard. The lock is held
// until the process ends; the socket only while there is a window to hand
// to: a closing instance stops listening, and a launch meanwhile waits for
// the lock and becomes the running instance itself.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvina::host {

class SingleInstance {
public:
    using Handler = std::function<void(const std::vector<std::string>& args, const std::string& cwd)>;

    enum class Outcome { primary, handed_off, failed };

    // Becomes the running instance, or hands the arguments to it.
    static Outcome acquire(const std::vector<std::string>& args, std::unique_ptr<SingleInstance>& out,
                           std::string& error);

    ~SingleInstance();
    // Serves hand-offs on the GLib main loop; the handler runs on the main thread.
    void serve(Handler handler);
    // Closes the socket and keeps the lock (the window is gone, the process
    // is still ending).
    void stop_answering();
    // Closes the socket and the lock (before a relaunch).
    void release();

private:
    SingleInstance() = default;
    static void on_readable(SingleInstance* self);
    int m_lock_fd = -1;
    int m_listen_fd = -1;
    unsigned m_source = 0;
    std::string m_socket_path;
    Handler m_handler;
};

// The private per-user folder of the instance socket.
std::string single_instance_dir();

}  // namespace corvina::host
