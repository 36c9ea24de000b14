// Hops work onto the GTK main thread. Every call into GTK or WebKit goes
// through here when it starts on another thread.
#pragma once

#include <functional>
#include <future>
#include <type_traits>

namespace corvina::host {

bool on_main_thread();
// Runs `fn` on the main thread later (never inline).
void post_to_main(std::function<void()> fn);

// Runs `fn` on the main thread and waits for its result (inline when already
// there).
template <class F>
auto run_on_main(F fn) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    if (on_main_thread()) return fn();
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    auto future = task->get_future();
    post_to_main([task] { (*task)(); });
    return future.get();
}

}  // namespace corvina::host
