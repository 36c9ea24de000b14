// run_app: assembles the desktop application and runs it. The context (the
// embedded web interface and the configuration) is built on its own thread
// with an 8 MiB stack; a second launch hands over to the running instance
// before any window exists.
#include "host/run_app.h"

#include "host/gtk_host_native.h"
#include "host/single_instance.h"
#include "lib/assets.h"
#include "lib/deep_links.h"
#include "lib/lifecycle.h"
#include "util/child_env.h"
#include "util/child_record.h"

#include <pthread.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

extern char** environ;

namespace corvina {

namespace {

constexpr size_t kContextStack = 8388608;

void* build_context_on_thread(void*) {
    // Touch the asset table and the script-hash list so they are ready
    // before the first request.
    const auto& assets = embedded_assets();
    (void)embedded_script_hashes();
    return const_cast<AssetTable*>(&assets);
}

std::string valid_utf8(const std::string& text) {
    char* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out = valid;
    g_free(valid);
    return out;
}

[[noreturn]] void fail_start(const std::string& message) {
    std::cerr << message << std::endl;
    std::_Exit(101);
}

}  // namespace

namespace host {

void relaunch_self(GtkHost::Native& native) {
    if (native.before_relaunch) native.before_relaunch();
    std::vector<char*> argv;
    for (auto& a : native.options.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The executable's own path (not /proc/self/exe), so the new process
    // carries the program's name.
    auto exe = native.self->executable_path();
    // The new process takes the application's secrets as this one did.
    auto env_text = environment_with_app_secrets();
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    int rc = exe ? posix_spawn(&pid, exe->c_str(), nullptr, nullptr, argv.data(), envp.data()) : ENOENT;
    if (rc != 0) std::cerr << "[host] Failed to restart: " << std::strerror(rc) << std::endl;
}

}  // namespace host

int run_app(int argc, char** argv) {
    // Before any thread, and before the web engine starts processes with this environment.
    take_app_secrets();
    std::vector<std::string> args(argv, argv + argc);
    host::GtkHost::watch_exit_signals();

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_t thread;
    if (int rc = pthread_attr_setstacksize(&attr, kContextStack); rc != 0) {
        fail_start(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
    }
    if (int rc = pthread_create(&thread, &attr, build_context_on_thread, nullptr); rc != 0) {
        fail_start(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
    }
    void* context = nullptr;
    pthread_join(thread, &context);
    pthread_attr_destroy(&attr);
    if (!context) fail_start("the application context failed during creation");

    std::unique_ptr<host::SingleInstance> instance;
    std::string error;
    switch (host::SingleInstance::acquire(args, instance, error)) {
    case host::SingleInstance::Outcome::handed_off: return 0;
    case host::SingleInstance::Outcome::failed: fail_start("error while building Corvina: " + error);
    case host::SingleInstance::Outcome::primary: break;
    }

    if (!gtk_init_check(&argc, &argv)) fail_start("error while building Corvina: cannot open the display");

    host::LaunchOptions options;
    options.args = args;
    options.automation = std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
    host::GtkHost app(std::move(options));
    register_managed_states(app.states());
    keep_child_record(app);
    keep_child_tmp(app);
    app.native().window_gone = [&instance] { instance->stop_answering(); };
    app.native().before_relaunch = [&instance] {
        ChildRecord::shared().release();
        instance->release();
    };
    instance->serve([&app](const std::vector<std::string>& handed, const std::string& cwd) {
        // Events carry JSON text, which cannot hold bytes that are not UTF-8.
        std::vector<std::string> args;
        for (auto& a : handed) args.push_back(valid_utf8(a));
        try {
            handle_second_instance(app, args, cwd);
        } catch (const std::exception& e) {
            std::cerr << "[host] A second launch could not be handled: " << e.what() << std::endl;
        }
    });
    int code = app.run();
    instance->release();
    std::cout.flush();
    std::cerr.flush();
    // Commands may still be running on the command thread; end here rather
    // than wait for them.
    std::_Exit(code);
}

}  // namespace corvina
