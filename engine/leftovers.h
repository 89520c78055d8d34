// Files and folders that exist only while a job or an extraction runs (hidden partial
// outputs, scratch folders). They are written down in this copy's journal in the
// program's state folder (engine/partial_journal.h) before they are made, so that a
// copy that ends mid-job removes them on its way out, and one that is killed leaves
// them to the next start.
#pragma once

#include <filesystem>
#include <vector>

#include "engine/partial_journal.h"

namespace ovri {

// This copy's journal, in the program's state folder (in memory only when that
// folder cannot be made).
PartialJournal& leftover_journal();

// Writes path down before it is made.
void register_leftover(const std::filesystem::path& path);
// Strikes path out once it is committed elsewhere or was never made.
void unregister_leftover(const std::filesystem::path& path);
// Removes path and strikes it out; a failed removal keeps it listed for a later try
// (retry_leftover_removals, the program's end, the next start). True once it is gone.
bool remove_leftover(const std::filesystem::path& path) noexcept;
// Tries again what could not be removed before (at a job's end).
void retry_leftover_removals() noexcept;
// Removes everything still listed (folders with their contents), at the program's end.
void remove_leftovers() noexcept;

// At start: removes what copies that no longer run left listed, and writes one line
// per removal (and per failure) to standard error, the diagnostics log.
void remove_earlier_leftovers() noexcept;

}  // namespace ovri
