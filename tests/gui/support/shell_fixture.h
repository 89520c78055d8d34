// Common ground for the shell's unit tests: a host object whose page calls are
// captured, a fake main window attached to it, a private temp folder, the real tools,
// and helpers to read "[dnd]" lines and page-function arguments.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "shell/api.h"
#include "engine/tools.h"
#include "tests/gui/support/fake_window.h"
#include "tests/support/test_support.h"

namespace ovri::test {

class ShellTest : public ::testing::Test {
protected:
    ShellTest() {
        api->attach_window(&window);
        api->set_page_sink(page->sink());
    }

    // Runs f with standard error captured; returns the "[dnd]" lines it wrote.
    template <class F>
    std::vector<std::string> dnd_lines_of(F&& f) {
        ::testing::internal::CaptureStderr();
        f();
        std::istringstream in(::testing::internal::GetCapturedStderr());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("[dnd]", 0) == 0) lines.push_back(line);
        }
        return lines;
    }

    bool wait_for_call(const std::string& prefix, std::size_t count = 1) {
        return page->wait_for([&](const std::vector<std::string>& calls) {
            std::size_t n = 0;
            for (const auto& c : calls) n += c.rfind(prefix, 0) == 0;
            return n >= count;
        });
    }

    ScopedTmpdir tmp;
    FakeWindow window;
    std::unique_ptr<PageCapture> page = std::make_unique<PageCapture>();
    std::unique_ptr<Api> api = std::make_unique<Api>();  // joins its threads before the capture goes
};

// The arguments of a page call "fn(a,b,...)" read back as JSON, the way the page's
// script engine would read them.
inline nlohmann::json call_arguments(const std::string& script, const std::string& fn) {
    const std::string head = fn + "(";
    if (script.rfind(head, 0) != 0 || script.back() != ')') return nullptr;
    return nlohmann::json::parse("[" + script.substr(head.size(), script.size() - head.size() - 1) + "]");
}

inline bool pure_ascii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// A drop event as the toolkit delivers it.
inline nlohmann::json drop_event(const std::vector<nlohmann::json>& files) {
    return {{"dataTransfer", {{"files", files}}}};
}
inline nlohmann::json dropped_file(const std::string& name, const std::string& full_path) {
    nlohmann::json f = {{"name", name}};
    if (!full_path.empty()) f["fullPath"] = full_path;
    return f;
}

}  // namespace ovri::test
