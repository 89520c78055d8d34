// A log that keeps only its newest records, so that repeated failures cannot fill the
// temp folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace ovri {

// The line that ends every record of such a log: "---" on a line of its own.
inline constexpr const char* RECORD_END = "\n---\n";

// Appends record (which should end with RECORD_END) to the log at path, creating it
// when missing. When the log then holds more than limit bytes, it is cut to its newest
// whole records that fit in limit; a newest record larger than limit alone keeps its
// last bytes from a line start. Only the last limit bytes are ever read, so an old log
// of any size costs no more memory. Returns false when the log could not be written
// (the caller goes on either way).
bool append_bounded_record(const std::filesystem::path& path, const std::string& record,
                           std::uintmax_t limit = 1 << 20);

}  // namespace ovri
