// A written record of the files and folders a running copy of the program is making
// (hidden partial outputs, scratch folders), kept in the program's state folder so that
// what a killed copy leaves behind is removed by the next one.
//
// Each copy writes a list of its own, "<pid>-<start>.list", named by its process stamp;
// a list whose copy no longer runs belongs to nobody, and what it names is removed at
// the next start. An entry is written down before the thing it names is made, and
// struck out once that is committed elsewhere or removed; one whose removal failed
// stays listed and is tried again later.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/process_identity.h"

namespace ovri {

class PartialJournal {
public:
    // The journal of the copy stamped owner, in folder (nullopt: kept in memory only).
    PartialJournal(std::optional<std::filesystem::path> folder, ProcessStamp owner);
    PartialJournal(const PartialJournal&) = delete;
    PartialJournal& operator=(const PartialJournal&) = delete;

    // Writes path down before it is made.
    void record(const std::filesystem::path& path);
    // Strikes path out: it was committed elsewhere, or never made.
    void forget(const std::filesystem::path& path);
    // Removes path (a folder with its contents) and strikes it out; when that fails it
    // stays listed as waiting for removal, and false comes back.
    bool remove(const std::filesystem::path& path);
    // Tries again to remove every entry waiting for removal; what still could not be.
    std::vector<std::filesystem::path> retry_removals();
    // Removes every entry, in use or not (at the program's end); what could not be.
    std::vector<std::filesystem::path> remove_all();
    // What is listed now.
    std::vector<std::filesystem::path> entries() const;

    // What a clean-up of other copies' lists did.
    struct Cleanup {
        std::vector<std::filesystem::path> removed;
        std::vector<std::filesystem::path> failed;  // still listed, tried again next time
    };
    // Removes what the lists of copies that no longer run name, and those lists once
    // empty. Lists of running copies are left alone.
    Cleanup remove_unowned();

    // The list file of this copy ("" when kept in memory only).
    std::filesystem::path list_file() const;

private:
    struct Entry {
        std::filesystem::path path;
        bool waiting_removal = false;
    };
    // Writes the list as it stands (removes the file when it is empty). Called locked.
    void save() const;
    // Lists path (once) with the given state; the caller holds mu_.
    void mark(const std::filesystem::path& path, bool waiting_removal);

    const std::optional<std::filesystem::path> folder_;
    const ProcessStamp owner_;
    mutable std::mutex mu_;
    std::vector<Entry> entries_;
};

// The list's lines: one per entry, "<state> <path>", the path's bytes as they are but
// for '%', CR and LF, written %25, %0D and %0A. state is "open" or "remove".
std::string journal_line(const std::filesystem::path& path, bool waiting_removal);
// The reverse; nullopt for a line that is not one.
std::optional<std::pair<std::filesystem::path, bool>> read_journal_line(const std::string& line);

}  // namespace ovri
