// On Windows sources are files and shares; named pipes are not offered as sources.
#include "engine/platform/source_wait.h"

namespace ovri {

SourceWait wait_for_first_bytes(const std::string&, std::chrono::milliseconds, const std::function<bool()>& stop) {
    return stop && stop() ? SourceWait::cancelled : SourceWait::ready;
}

}  // namespace ovri
