/*
 * Routes each call through one process-wide journal, built on first use. Registering and striking
 * out let the journal's exceptions through, while the removals swallow them, since one leaving a
 * noexcept function would end the program.
 */
#include "engine/leftovers.h"

#include <cstdio>

#include "engine/platform/temp_paths.h"
#include "util/path_text.h"

namespace ovri {
namespace {

std::optional<std::filesystem::path> journal_folder() {
    auto state = program_state_dir();
    if (!state) return std::nullopt;
    const auto folder = *state / "partial";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // Judged by whether the folder stands, not by the error of creating it, which this call
    // overwrites; a plain file of that name also gives nullopt.
    if (!std::filesystem::is_directory(folder, ec)) return std::nullopt;
    return folder;
}

}  // namespace

PartialJournal& leftover_journal() {
    // Initialised once even when threads race here, so the folder and process stamp stay fixed
    // until exit; if building throws, the next call tries again.
    static PartialJournal journal(journal_folder(), own_process_stamp());
    return journal;
}

void register_leftover(const std::filesystem::path& path) { leftover_journal().record(path); }

void unregister_leftover(const std::filesystem::path& path) { leftover_journal().forget(path); }

bool remove_leftover(const std::filesystem::path& path) noexcept {
    try {
        return leftover_journal().remove(path);
    } catch (...) {
        // An exception counts as not removed, so false does not prove that path still exists.
        return false;
    }
}

void retry_leftover_removals() noexcept {
    try {
        leftover_journal().retry_removals();
    } catch (...) {
    }
}

void remove_leftovers() noexcept {
    try {
        // What comes back are the paths that could not be removed.
        for (const auto& left : leftover_journal().remove_all()) {
            std::fprintf(stderr, "[leftovers] cannot remove %s yet; the next start tries again\n",
                         utf8_from_path(left).c_str());
        }
    } catch (...) {
    }
}

void remove_earlier_leftovers() noexcept {
    try {
        const auto done = leftover_journal().remove_unowned();
        for (const auto& p : done.removed)
            std::fprintf(stderr, "[leftovers] removed %s, left by a copy that ended mid-job\n", utf8_from_path(p).c_str());
        for (const auto& p : done.failed)
            std::fprintf(stderr, "[leftovers] cannot remove %s yet; the next start tries again\n",
                         utf8_from_path(p).c_str());
        // Pushes the lines out at once, should standard error have been given a buffer.
        std::fflush(stderr);
    } catch (...) {
    }
}

}  // namespace ovri
