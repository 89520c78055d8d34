// One running copy per user session: a second launch hands over to the first (which
// brings its window to the front and takes the files the launch named) instead of
// opening a window of its own, so two copies never share the fixed-name files and the log.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ovri {

inline constexpr const char* APP_ID = "io.ovripro.Converter";

// What a later launch hands over: the absolute local paths it was given (maybe none).
using HandoverHandler = std::function<void(const std::vector<std::string>& files)>;

class SingleInstance {
public:
    virtual ~SingleInstance() = default;
    // True when another copy already runs; it has been given this launch's files and
    // asked to come to the front.
    virtual bool handed_over() const = 0;
    // True when another copy holds the name but did not answer within a few seconds
    // (it is frozen); nothing was handed over.
    virtual bool running_copy_frozen() const { return false; }
    // In the running copy: what to do when a later launch hands over. Runs on the
    // thread whose main loop the claim was made under (the toolkit's).
    virtual void on_handover(HandoverHandler handler) = 0;
    // In the running copy: a desktop notification in the program's name, replacing its
    // previous one; clicking it brings the window up as a later launch would. May be
    // called from any thread; sent from the main loop. Nothing without a session bus.
    // In a launch that found the running copy frozen: sent at once, straight to the
    // desktop's notification service, and waited for (this copy is about to end).
    virtual void notify(const std::string& title, const std::string& body) = 0;
};

// Claims the session-wide name app_id; when another copy holds it, files (absolute
// local paths) go to that copy. Without a session bus the program runs on its own, as
// the only copy it can know of.
std::unique_ptr<SingleInstance> claim_single_instance(const std::vector<std::string>& files = {},
                                                      const std::string& app_id = APP_ID);

}  // namespace ovri
