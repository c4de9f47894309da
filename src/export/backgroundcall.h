#pragma once
// Slow steps of an export (a connect, a query the server takes its time over,
// a large day file made durable) run off the GUI thread, so that the window
// keeps answering meanwhile.

#include <chrono>
#include <functional>

namespace tivano {

// Runs `call` on a thread of its own and, while it has not returned, `pump`
// every `interval` on this thread; returns once `call` has, throwing what it
// threw. Without a pump, `call` simply runs here. `call` must not touch
// anything `pump` may touch.
//
// Should the process end through `exit` meanwhile (from inside `pump`: the X
// server gone), `exit` waits for `call` to return before it runs the exit
// handlers registered ahead of the first such call, so that nothing those
// tear down goes from under `call`.
void RunPumping(const std::function<void()>& call, const std::function<void()>& pump,
                std::chrono::milliseconds interval);

} // namespace tivano
