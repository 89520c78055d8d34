// Which hardware encoders really work on this computer. ffmpeg lists an encoder it was
// built with whether or not the device behind it exists (hevc_nvenc without an NVIDIA
// GPU fails only when it opens), so each one is tried with a tiny test encode.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/process_runner.h"

namespace ovri {

// The hardware encoders a conversion may try, in the order it tries them.
const std::vector<std::string>& hardware_encoder_names();
bool is_hardware_encoder(const std::string& encoder);

// ffmpeg's arguments (argv[0] first) for encoding one small frame with encoder and
// throwing the result away.
std::vector<std::string> test_encode_command(const std::string& ffmpeg, const std::string& encoder);

// Runs the test encodes of every hardware encoder side by side; the encoders whose test
// exited 0 within the limit, in hardware_encoder_names() order. A tool that cannot start
// or does not finish counts as not working. The test encodes start through runner.
std::vector<std::string> working_hardware_encoders(const std::string& ffmpeg, std::chrono::milliseconds limit,
                                                   ProcessRunner& runner = system_process_runner());

// The encoders of attempts that may run here: software ones always, hardware ones
// only when they are among working.
std::vector<std::string> usable_attempts(const std::vector<std::string>& attempts,
                                         const std::vector<std::string>& working);

// What the page is told when no hardware encoder works.
inline constexpr const char* NO_HARDWARE_ENCODER = "No hardware encoder works here";

// The test encodes run once for the session, by whoever asks first; later callers get
// the same answer (a caller asking while they run waits for them).
class HardwareEncoderCheck {
public:
    explicit HardwareEncoderCheck(ProcessRunner& runner = system_process_runner()) : runner_(runner) {}
    HardwareEncoderCheck(const HardwareEncoderCheck&) = delete;
    HardwareEncoderCheck& operator=(const HardwareEncoderCheck&) = delete;

    const std::vector<std::string>& working(const std::string& ffmpeg);

private:
    ProcessRunner& runner_;
    std::mutex mu_;
    std::optional<std::vector<std::string>> working_;
};

}  // namespace ovri
