/*
 * Carries window calls from other threads to the toolkit's thread, and carries the native window's
 * events back out to handlers. Commands are posted and return at once, questions wait for the
 * toolkit's thread to answer, and dialogs and element lookups wait for a callback that comes
 * later. Both directions meet in one shared state block, held by the window object, by the native
 * window's events and by the posted commands. Notifications and page calls go to the worker pool,
 * while the close question and the closing notice run directly, because the native side needs them
 * finished before it goes on.
 */
#include "shell/page_window.h"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "shell/drop_target.h"
#include "shell/element_lookup.h"
#include "shell/page_prelude.h"

namespace ovri {
namespace {

// Starts work on the toolkit's thread and waits for the value it finishes with.
// nullopt when the loop ended first.
template <class T>
std::optional<T> await_value(NativeToolkit& toolkit, std::function<void(std::function<void(T)>)> start) {
    // Shared rather than on the waiter's stack: when the loop ends first, the waiter returns while
    // the callback may still hold the slot and write to it later.
    struct Slot {
        std::mutex mu;
        std::optional<T> value;
    };
    auto slot = std::make_shared<Slot>();
    const bool finished = toolkit.await([slot, start = std::move(start)](std::function<void()> done) {
        start([slot, done](T value) {
            {
                std::lock_guard lock(slot->mu);
                // The first value wins. A second call of the callback neither replaces it nor
                // signals done again.
                if (slot->value) return;
                slot->value = std::move(value);
            }
            // Called after the value is stored and the lock released, so the woken waiter finds
            // the value and can take the mutex.
            done();
        });
    });
    if (!finished) return std::nullopt;
    std::lock_guard lock(slot->mu);
    return std::move(slot->value);
}

}  // namespace

struct PageWindow::State {
    NativeToolkit* toolkit = nullptr;
    WorkerPool* calls = nullptr;
    ExposedObject exposed;

    // Toolkit's thread only.
    NativeWindow* native = nullptr;
    DropTargets drop_targets;

    // Guards the handler lists and the two single handlers, which are set from the caller's thread
    // and read when an event fires. The maximized flag is atomic instead, so it is read without
    // this lock.
    std::mutex handlers_mu;
    std::vector<std::function<void()>> shown_handlers, loaded_handlers;
    std::function<bool()> close_request;
    std::function<void(const WindowPlace&)> closing;
    std::vector<std::function<void(bool)>> maximized_handlers;
    std::atomic<bool> maximized{false};

    void tell_maximized(bool now) {
        // Set before the handlers are queued, so one that asks is_maximized() does not see the
        // state from before this change.
        maximized = now;
        std::vector<std::function<void(bool)>> handlers;
        {
            std::lock_guard lock(handlers_mu);
            handlers = maximized_handlers;
        }
        for (auto& h : handlers) calls->submit([h, now] { h(now); });
    }

    // Told at once, on the toolkit's thread: the window is going.
    void tell_closing(const WindowPlace& place) {
        // Copied under the lock and called outside it, so a handler may itself register another
        // without deadlocking on handlers_mu.
        std::function<void(const WindowPlace&)> handler;
        {
            std::lock_guard lock(handlers_mu);
            handler = closing;
        }
        if (!handler) return;
        try {
            handler(place);
        } catch (...) {
        }
    }

    // The member pointer picks the list, so the shown and loaded events share this body. A handler
    // registered after the copy is taken is not called for this event.
    void fire(std::vector<std::function<void()>> State::*which) {
        std::vector<std::function<void()>> handlers;
        {
            std::lock_guard lock(handlers_mu);
            handlers = this->*which;
        }
        for (auto& h : handlers) calls->submit(h);
    }

    // Answers in place rather than through the pool, since the native window needs the yes or no
    // as the return value. With no handler set, closing is allowed.
    bool may_close() {
        std::function<bool()> allow;
        {
            std::lock_guard lock(handlers_mu);
            allow = close_request;
        }
        if (!allow) return true;
        try {
            return allow();
        } catch (...) {
            return true;  // a failing question never keeps the user from closing
        }
    }

    // A page call: the operation runs on a worker, the answer goes back on the toolkit's thread.
    void serve(const std::string& message, AnswerPage answer) {
        NativeToolkit* t = toolkit;
        // The task takes the toolkit pointer and its own copy of the exposed object, not the
        // state, so it relies on the toolkit outliving the pool's work. answer is copied in too,
        // which leaves it usable below if the pool refuses the task.
        const bool queued = calls->submit([t, exposed = exposed, message, answer] {
            PageAnswer reply = answer_page_message(exposed, message);
            t->post([answer, reply] { answer(reply); });
        });
        if (!queued) answer(PageAnswer{});  // the program is ending: the page's promise settles with no value
    }

    void offer_drop(int x, int y, const std::vector<std::string>& uris) {
        // native is still null while open_window runs, so a drop reported that early is ignored,
        // as is one after the window has gone.
        if (!native || !native->alive()) return;
        NativeWindow* n = native;
        WorkerPool* pool = calls;
        drop_targets.offer(
            x, y, uris, [n](const std::string& script, ScriptDone done) { n->evaluate_script(script, std::move(done)); },
            [pool](const DropListener& listener, const nlohmann::json& event) {
                pool->submit([listener, event] { listener(event); });
            });
    }
};

PageWindow::PageWindow(NativeToolkit& toolkit, WorkerPool& calls, const WindowSettings& settings,
                       ExposedObject exposed)
    : st_(std::make_shared<State>()) {
    st_->toolkit = &toolkit;
    st_->calls = &calls;
    st_->exposed = std::move(exposed);
    // The native window's events hold the state: they may outlive this object.
    auto st = st_;
    NativeWindowEvents events;
    events.shown = [st] { st->fire(&State::shown_handlers); };
    events.loaded = [st] { st->fire(&State::loaded_handlers); };
    events.close_requested = [st] { return st->may_close(); };
    events.message = [st](const std::string& message, AnswerPage answer) { st->serve(message, std::move(answer)); };
    events.drop = [st](int x, int y, const std::vector<std::string>& uris) { st->offer_drop(x, y, uris); };
    events.closing = [st](const WindowPlace& place) { st->tell_closing(place); };
    events.maximized_changed = [st](bool now) { st->tell_maximized(now); };
    // Comes last: the prelude is built from the operations stored above, and native is known only
    // once the call returns. The state keeps a plain pointer; it does not own the native window.
    st_->native = &toolkit.open_window(settings, page_prelude(st_->exposed.operations, toolkit.page_channel()),
                                       std::move(events));
}

void PageWindow::move(int x, int y) {
    auto st = st_;
    // The closure holds the state, so a posted command still has valid data if this object is
    // destroyed before it runs. The same goes for the other posted commands below.
    st->toolkit->post([st, x, y] { st->native->move(x, y); });
}
void PageWindow::resize(int width, int height) {
    auto st = st_;
    st->toolkit->post([st, width, height] { st->native->resize(width, height); });
}
void PageWindow::minimize() {
    auto st = st_;
    st->toolkit->post([st] { st->native->minimize(); });
}
void PageWindow::toggle_maximized() {
    auto st = st_;
    st->toolkit->post([st] { st->native->toggle_maximized(); });
}
// Gives the last state the native window reported, so right after toggle_maximized() it can still
// be the old one.
bool PageWindow::is_maximized() { return st_->maximized; }
void PageWindow::present() {
    auto st = st_;
    st->toolkit->post([st] { st->native->present(); });
}
void PageWindow::destroy() {
    auto st = st_;
    st->toolkit->post([st] { st->native->destroy(); });
}
void PageWindow::evaluate_script(const std::string& script) {
    auto st = st_;
    st->toolkit->post([st, script] { st->native->evaluate_script(script, nullptr); });
}

bool PageWindow::is_active() {
    auto st = st_;
    bool active = false;
    // Capturing a local by reference is sound only because call() waits, unlike post(). If the
    // loop has ended, the answer stays false.
    st->toolkit->call([&] { active = st->native->is_active(); });
    return active;
}

std::optional<std::pair<int, int>> PageWindow::screen_size() {
    auto st = st_;
    std::optional<std::pair<int, int>> size;
    st->toolkit->call([&] { size = st->native->screen_size(); });
    return size;
}

void PageWindow::round_corners() {
    auto st = st_;
    st->toolkit->post([st] { st->native->round_corners(); });
}

void PageWindow::on_shown(std::function<void()> handler) {
    std::lock_guard lock(st_->handlers_mu);
    st_->shown_handlers.push_back(std::move(handler));
}
void PageWindow::on_loaded(std::function<void()> handler) {
    std::lock_guard lock(st_->handlers_mu);
    st_->loaded_handlers.push_back(std::move(handler));
}
void PageWindow::on_close_request(std::function<bool()> allow) {
    std::lock_guard lock(st_->handlers_mu);
    // Replaces the earlier handler, where the shown and loaded handlers add up: closing takes one
    // answer.
    st_->close_request = std::move(allow);
}

std::vector<std::string> PageWindow::open_file_dialog(const FileDialogRequest& request) {
    auto st = st_;
    auto chosen = await_value<std::vector<std::string>>(
        *st->toolkit, [st, request](std::function<void(std::vector<std::string>)> finish) {
            st->native->open_file_dialog(request, std::move(finish));
        });
    // An ended loop gives an empty list, not an error.
    return chosen.value_or(std::vector<std::string>{});
}

std::string PageWindow::choose_folder_dialog(const FolderDialogRequest& request) {
    auto st = st_;
    auto chosen = await_value<std::string>(*st->toolkit, [st, request](std::function<void(std::string)> finish) {
        st->native->choose_folder(request, std::move(finish));
    });
    return chosen.value_or(std::string());
}

void PageWindow::on_maximized_changed(std::function<void(bool maximized)> handler) {
    std::lock_guard lock(st_->handlers_mu);
    st_->maximized_handlers.push_back(std::move(handler));
}

void PageWindow::on_closing(std::function<void(const WindowPlace&)> handler) {
    std::lock_guard lock(st_->handlers_mu);
    st_->closing = std::move(handler);
}

std::optional<std::string> PageWindow::find_element(const std::string& selector) {
    auto st = st_;
    auto result = await_value<ScriptResult>(
        *st->toolkit, [st, script = element_lookup_script(selector)](std::function<void(ScriptResult)> finish) {
            st->native->evaluate_script(script, [finish](const ScriptResult& r) { finish(r); });
        });
    // An ended loop throws, so that a nullopt from here is left to mean what element_description
    // made of the page's answer.
    if (!result) throw std::runtime_error("the window's event loop has ended");
    return element_description(selector, *result);
}

void PageWindow::add_drop_listener(const std::string& selector, DropListener listener) {
    if (!find_element(selector)) throw std::runtime_error("no element matches " + selector);
    auto st = st_;
    // The drop targets belong to the toolkit's thread, hence the call. Its result tells only
    // whether the closure ran: a window already gone takes no listener and raises no error.
    const bool added = st->toolkit->call([&] {
        if (st->native->alive()) st->drop_targets.add(selector, std::move(listener));
    });
    if (!added) throw std::runtime_error("the window's event loop has ended");
}

void PageWindow::drop(int x, int y, const std::vector<std::string>& uris) {
    auto st = st_;
    // Takes the same path as a native drop. Waiting here keeps uris valid while it is read.
    st->toolkit->call([&] { st->offer_drop(x, y, uris); });
}

}  // namespace ovri
