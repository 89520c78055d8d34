// Files whose header states another length than their streams hold, as a muxer that
// died before its last write or a careless editor leaves them.
#pragma once

#include <filesystem>

namespace ovri::test {

// Rewrites the length the header of file states to seconds: a Matroska Segment's
// Duration, an AVI's frame counts (main header and first stream header, at fps), an
// MP4's movie header duration. Fails the test on another kind of file or a header it
// cannot find.
void claim_length(const std::filesystem::path& file, double seconds, double fps = 30);

}  // namespace ovri::test
