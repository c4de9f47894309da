#pragma once
// Slow database steps (a connect, a query the server takes its time over) run
// off the GUI thread, so that the window keeps answering meanwhile.

#include <chrono>
#include <functional>

namespace tivano {

// Runs `call` on a thread of its own and, while it has not returned, `pump`
// every `interval` on this thread; returns once `call` has, throwing what it
// threw. Without a pump, `call` simply runs here. `call` must not touch
// anything `pump` may touch.
//
// Should the process end through `exit` meanwhile (from inside `pump`: the X
// server gone), the exit handlers wait for `call` to return first, so that
// nothing it uses is torn down under it.
void RunPumping(const std::function<void()>& call, const std::function<void()>& pump,
                std::chrono::milliseconds interval);

} // namespace tivano
