// How far a run has come when the source's stated length may be wrong: the output time
// against the length while it holds, and the share of the source's bytes read once it
// plainly does not.
#pragma once

#include <cstdint>
#include <optional>

namespace ovri {

// A source smaller than this is read ahead too far (the first probe alone reads 5 MB)
// for its bytes to say how far the run has come.
inline constexpr std::uint64_t READ_AHEAD_BYTES = 32ull << 20;

class ProgressGauge {
public:
    // length: the source's seconds as read before the run (0 when unknown); source_bytes:
    // its size (0 when unknown).
    ProgressGauge(double length, std::uint64_t source_bytes) : length_(length), source_bytes_(source_bytes) {}

    // The share done, 0..1, after the run reached seconds of output having read
    // bytes_read bytes (nullopt when the system does not say; under 1 MiB counts as not
    // saying); never less than the share before. Within the length, seconds / length
    // (at most 1). For a large source without a length, or whose output passes it, or
    // whose bytes go more than twice as fast or as slow as its length says: the share of
    // its bytes read from then on, short of 1 (only the run's end says it is over).
    double share(double seconds, std::optional<std::uint64_t> bytes_read);

private:
    double length_;
    std::uint64_t source_bytes_;
    double done_ = 0;
    bool by_bytes_ = false;  // the length proved wrong: the bytes measure from now on
};

// lo + share * (hi - lo): always between lo and hi.
double progress_in_band(double share, double lo, double hi);

}  // namespace ovri
