#include "engine/leftovers.h"

#include <mutex>
#include <set>

namespace ovri {
namespace {

std::mutex g_mu;
std::set<std::filesystem::path>& listed() {
    static std::set<std::filesystem::path> paths;
    return paths;
}

}  // namespace

void register_leftover(const std::filesystem::path& path) {
    std::lock_guard lock(g_mu);
    listed().insert(path);
}

void unregister_leftover(const std::filesystem::path& path) {
    std::lock_guard lock(g_mu);
    listed().erase(path);
}

void remove_leftovers() noexcept {
    std::lock_guard lock(g_mu);
    for (const auto& p : listed()) {
        std::error_code ec;
        std::filesystem::remove_all(p, ec);
    }
    listed().clear();
}

}  // namespace ovri
