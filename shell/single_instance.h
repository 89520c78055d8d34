// One running copy per user session: a second launch hands over to the first (which
// brings its window to the front) instead of opening a window of its own, so two
// copies never share the fixed-name files and the log.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace ovri {

inline constexpr const char* APP_ID = "io.ovripro.Converter";

class SingleInstance {
public:
    virtual ~SingleInstance() = default;
    // True when another copy already runs; it has been asked to come to the front.
    virtual bool handed_over() const = 0;
    // In the running copy: what to do when a later launch hands over.
    virtual void on_handover(std::function<void()> handler) = 0;
};

// Claims the session-wide name app_id. Without a session bus the program runs on its
// own, as the only copy it can know of.
std::unique_ptr<SingleInstance> claim_single_instance(const std::string& app_id = APP_ID);

}  // namespace ovri
