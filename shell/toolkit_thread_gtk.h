// The toolkit's thread: the one that loaded GTK, where every GTK call happens. Other
// threads post work there with g_idle_add_full, and callers that need an answer wait
// for it unless the event loop has already ended.
#pragma once

#include <functional>

namespace ovri {

// The calling thread has loaded GTK and is the toolkit's thread from now on; a
// loop that ended before starts afresh.
void mark_toolkit_thread();
// The event loop has returned: posts are dropped and waits released from now on.
void mark_loop_ended();

bool on_toolkit_thread();

// Queues fn for the toolkit's thread; dropped once the loop has ended (it would never run).
void post_to_toolkit(std::function<void()> fn);

// Starts work on the toolkit's thread and waits until it calls done (there, or later
// from a callback there). False when the loop ended first or GTK is not loaded.
// Throws std::runtime_error on the toolkit's thread.
bool await_toolkit(std::function<void(std::function<void()> done)> start);

// Runs fn on the toolkit's thread and waits for it; runs it directly when called
// there. Returns false, without running fn, once the event loop has ended or when
// GTK was never loaded.
bool run_on_toolkit_thread(const std::function<void()>& fn);

}  // namespace ovri
