#include "engine/hardware_encoders.h"

#include <algorithm>
#include <memory>

#include "engine/platform/process.h"

namespace ovri {

const std::vector<std::string>& hardware_encoder_names() {
    static const std::vector<std::string> names{"hevc_nvenc", "hevc_mf"};
    return names;
}

bool is_hardware_encoder(const std::string& encoder) {
    const auto& names = hardware_encoder_names();
    return std::find(names.begin(), names.end(), encoder) != names.end();
}

std::vector<std::string> test_encode_command(const std::string& ffmpeg, const std::string& encoder) {
    // 256x256 is above every hardware encoder's smallest frame; one frame is enough
    // for the encoder to open its device and encode.
    return {ffmpeg,  "-hide_banner", "-nostdin", "-loglevel", "error",    "-f",   "lavfi", "-i",
            "color=size=256x256:duration=0.1", "-frames:v", "1", "-c:v", encoder, "-f", "null", "-"};
}

std::vector<std::string> working_hardware_encoders(const std::string& ffmpeg, std::chrono::milliseconds limit,
                                                   ProcessRunner& runner) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<std::pair<std::string, std::shared_ptr<ChildProcess>>> runs;
    for (const auto& encoder : hardware_encoder_names()) {
        ChildSpec launch;
        // Normal priority: on a busy machine a lowered ffmpeg takes seconds just to load
        // its libraries, and a check cut short would hide an encoder that works.
        launch.argv = test_encode_command(ffmpeg, encoder);
        try {
            runs.emplace_back(encoder, runner.start(launch));
        } catch (const SpawnError&) {
            // No ffmpeg: nothing works, and the page says ffmpeg is missing anyway.
        }
    }
    std::vector<std::string> working;
    for (auto& [encoder, child] : runs) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const auto done = child->communicate(std::max(left, std::chrono::milliseconds(1)));
        if (done && done->exit_code == 0) working.push_back(encoder);
    }
    return working;
}

std::vector<std::string> usable_attempts(const std::vector<std::string>& attempts,
                                         const std::vector<std::string>& working) {
    std::vector<std::string> out;
    for (const auto& encoder : attempts) {
        if (!is_hardware_encoder(encoder) || std::find(working.begin(), working.end(), encoder) != working.end()) {
            out.push_back(encoder);
        }
    }
    return out;
}

const std::vector<std::string>& HardwareEncoderCheck::working(const std::string& ffmpeg) {
    std::lock_guard lock(mu_);
    // A few seconds at most, even on a loaded machine; an encoder slower than that to
    // open is no help to a conversion either.
    if (!working_) working_ = working_hardware_encoders(ffmpeg, std::chrono::seconds(5), runner_);
    return *working_;
}

}  // namespace ovri
