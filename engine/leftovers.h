// Files and folders that exist only while a job or an extraction runs (hidden partial
// outputs, scratch folders). They are listed here while they exist, so that a program
// that ends mid-job can remove them instead of leaving them behind.
#pragma once

#include <filesystem>

namespace ovri {

void register_leftover(const std::filesystem::path& path);
void unregister_leftover(const std::filesystem::path& path);
// Removes everything still listed (folders with their contents); errors are ignored.
void remove_leftovers() noexcept;

}  // namespace ovri
