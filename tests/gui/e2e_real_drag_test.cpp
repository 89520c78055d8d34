// Real drags from another application's window onto the real program's window, as
// soon as it has started: XTEST pointer events (xdotool) on a virtual screen, the
// data going through the X server from a separate drag-source program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "tests/gui/support/app_session.h"
#include "tests/gui/support/real_input.h"

namespace ovri::test {
namespace {

using nlohmann::json;

using Point = std::pair<int, int>;

// Pointer moves from one point to another in small steps, slow enough for the drag
// threshold and the drag protocol's position/status exchange.
std::string moves(Point from, Point to, int steps) {
    std::string out;
    for (int s = 1; s <= steps; ++s)
        out += " mousemove " + std::to_string(from.first + (to.first - from.first) * s / steps) + " " +
               std::to_string(from.second + (to.second - from.second) * s / steps) + " sleep 0.08";
    return out;
}

// The drag-source program: one window offering one file, telling what it sees.
class DragSource {
public:
    static constexpr Point kHandle{80, 60};  // the middle of its window, put at 0,0

    explicit DragSource(const std::vector<fs::path>& files) {
        std::vector<std::string> argv{"/usr/bin/env", "DISPLAY=" + window_display(),
                                      std::string(OVRI_STANDIN_DIR) + "/drag_source"};
        for (const auto& file : files) argv.push_back(file.string());
        argv.insert(argv.end(), {"0", "0"});
        child_ = start_child({argv, StdoutMode::Lines, StderrMode::Discard});
        reader_ = std::thread([this] {
            for (std::string line; child_->read_line(line);) {
                std::lock_guard lock(mu_);
                lines_.push_back(line);
            }
        });
    }
    ~DragSource() {
        child_->terminate();
        child_->wait();
        reader_.join();
    }
    bool saw(const std::string& line, std::chrono::seconds limit = std::chrono::seconds(30)) {
        return eventually([&] { return count(line) > 0; }, limit);
    }
    // Waits until the target's latest answer to the drag's position is this one.
    bool answered(const std::string& action, std::chrono::seconds limit = std::chrono::seconds(30)) {
        return eventually(
            [&] {
                std::lock_guard lock(mu_);
                auto last = std::find_if(lines_.rbegin(), lines_.rend(),
                                         [](const std::string& l) { return l.rfind("action ", 0) == 0; });
                return last != lines_.rend() && *last == "action " + action;
            },
            limit);
    }
    size_t count(const std::string& line) {
        std::lock_guard lock(mu_);
        return std::count(lines_.begin(), lines_.end(), line);
    }
    std::string said() {
        std::lock_guard lock(mu_);
        std::string out;
        for (const auto& l : lines_) out += l + "; ";
        return out;
    }

private:
    std::shared_ptr<ChildProcess> child_;
    std::thread reader_;
    std::mutex mu_;
    std::vector<std::string> lines_;
};

enum class Release { OnThePreview, OutsideTheWindow };

struct Drag {
    std::string file;
    Release release;
};

struct DragCase {
    std::string name;
    std::vector<Drag> drags;  // the last one dropped on the preview is the file converted
};

void PrintTo(const DragCase& c, std::ostream* os) { *os << c.name; }

std::string chosen_file(const DragCase& c) {
    std::string chosen;
    for (const auto& d : c.drags)
        if (d.release == Release::OnThePreview) chosen = d.file;
    return chosen;
}

class E2eRealDrag : public ::testing::TestWithParam<DragCase> {
protected:
    // The preview's centre on the screen, and a point beside the window.
    std::pair<Point, Point> targets() {
        std::optional<NativeFacts> facts;
        EXPECT_TRUE(eventually([&] {
            facts = app.native_facts();
            return facts && app.eval("innerWidth") == facts->width;
        }));
        if (!facts) return {};
        const auto [px, py] = app.centre_of("#preview");
        const Point outside{std::min(facts->x + facts->width + 150, 1910), std::min(facts->y + facts->height + 100, 1070)};
        return {{facts->x + px, facts->y + py}, outside};
    }

    // One drag from the source's window, held over the preview until the program
    // accepts it there, then released on it or carried off the window first.
    void drag(const Drag& d) { drag_files({media / d.file}, d.release); }

    void drag_files(const std::vector<fs::path>& files, Release release) {
        const Drag d{"", release};
        DragSource source(files);
        ASSERT_TRUE(source.saw("ready"));
        const auto [preview, outside] = targets();
        xdotool("mousemove " + std::to_string(DragSource::kHandle.first) + " " +
                std::to_string(DragSource::kHandle.second) + " sleep 0.2 mousedown 1 sleep 0.1" +
                moves(DragSource::kHandle, preview, 12));
        ASSERT_TRUE(source.answered("copy")) << "the window never accepted the drag: " << source.said();
        if (d.release == Release::OutsideTheWindow) {
            xdotool(moves(preview, outside, 8).substr(1));
            ASSERT_TRUE(source.answered("none")) << source.said();
        }
        xdotool("mouseup 1");
        ASSERT_TRUE(source.saw("drag-end")) << source.said();
        EXPECT_EQ(source.count("drag-failed"), d.release == Release::OutsideTheWindow ? 1u : 0u) << source.said();
    }

    std::string display = window_display();  // before the toolkit opens one
    ScopedTmpdir tmp;
    TempDir media;
    AppSession app{tmp.path() / "stderr.txt"};
};

TEST_P(E2eRealDrag, OnlyTheDropLoadsAFileAndEnterConvertsIt) {
    const auto& drags = GetParam().drags;
    for (const auto& d : drags) make_clip(media / d.file, {.seconds = 1.0, .width = 160, .height = 120});
    const std::string chosen = chosen_file(GetParam());
    app.run([&] {
        ASSERT_TRUE(app.ready_for_drops());
        for (const auto& d : drags) {
            SCOPED_TRACE(d.file);
            const std::string state = app.state(), name = app.text_of("file-name");
            const std::string source = app.api().shown_source();
            ASSERT_NO_FATAL_FAILURE(drag(d));
            if (d.release == Release::OnThePreview) {
                ASSERT_TRUE(app.wait_page("document.getElementById('file-name').textContent === " + json(d.file).dump()))
                    << app.text_of("file-name");
                ASSERT_TRUE(app.wait_page("document.body.getAttribute('data-state') === 'ready'")) << app.state();
                EXPECT_EQ(app.api().shown_source(), (media / d.file).string());
                continue;
            }
            // Whatever the program took from the drag has been dealt with once its loop
            // and the page have answered; the last check below covers anything later.
            run_on_toolkit_thread([] {});
            EXPECT_EQ(app.state(), state);
            EXPECT_EQ(app.text_of("file-name"), name);
            EXPECT_EQ(app.api().shown_source(), source);
        }
        ASSERT_TRUE(app.wait_page("!document.getElementById('start').disabled"));

        // Keys go to the window under the pointer.
        const Point preview = targets().first;
        xdotool("mousemove " + std::to_string(preview.first) + " " + std::to_string(preview.second) +
                " sleep 0.2 key Return");
        ASSERT_TRUE(app.wait_page("['done', 'failed', 'cancelled'].includes(document.body.getAttribute('data-state'))",
                                  std::chrono::seconds(120)))
            << app.state() << " " << app.text_of("progress-phase");
        EXPECT_EQ(app.state(), "done") << app.text_of("progress-phase") << " / " << app.text_of("progress-note");
    });
    const fs::path stem = fs::path(chosen).stem();
    EXPECT_TRUE(fs::exists(media / (stem.string() + "_ovri_60fps.mp4")));
    for (const auto& d : drags) {
        if (d.file == chosen) continue;
        EXPECT_FALSE(fs::exists(media / (fs::path(d.file).stem().string() + "_ovri_60fps.mp4")));
    }
    EXPECT_EQ(app.log().lines_starting("[dnd] drop fired"),
              std::vector<std::string>{"[dnd] drop fired; files=1 path=" + json((media / chosen).string()).dump()});
}

// Several files and a folder in one drag: every video joins the list in the drag's
// order, the folder's by name, and Start converts them all.
TEST_F(E2eRealDrag, SeveralFilesAndAFolderInOneDragAllJoinTheList) {
    fs::create_directories(media / "holiday");
    for (const fs::path& file : {media / "b.mp4", media / "a.mp4", media / "holiday" / "2.mp4", media / "holiday" / "1.mov"})
        make_clip(file, {.seconds = 0.5, .width = 160, .height = 120});
    app.run([&] {
        ASSERT_TRUE(app.ready_for_drops());
        ASSERT_NO_FATAL_FAILURE(drag_files({media / "b.mp4", media / "a.mp4", media / "holiday"}, Release::OnThePreview));
        ASSERT_TRUE(app.wait_page("document.querySelectorAll('#queue li[data-state=\"waiting\"]').length === 4"))
            << app.eval("document.getElementById('queue').textContent");
        EXPECT_EQ(app.eval("Array.from(document.querySelectorAll('#queue .q-name')).map(e => e.textContent)"),
                  json({"b.mp4", "a.mp4", "1.mov", "2.mp4"}));
        EXPECT_EQ(app.text_of("file-name"), "b.mp4");  // the first of them is shown
        app.click("start");
        ASSERT_TRUE(app.wait_page("['done', 'failed', 'cancelled'].includes(document.body.getAttribute('data-state'))",
                                  std::chrono::seconds(180)))
            << app.state();
        EXPECT_EQ(app.state(), "done") << app.text_of("progress-phase") << " / " << app.text_of("progress-note");
        EXPECT_EQ(app.text_of("progress-note"), "4 converted");
    });
    for (const fs::path& out : {media / "b_ovri_60fps.mp4", media / "a_ovri_60fps.mp4", media / "holiday" / "1_ovri_60fps.mp4",
                                media / "holiday" / "2_ovri_60fps.mp4"})
        EXPECT_TRUE(fs::exists(out)) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Drags, E2eRealDrag,
    ::testing::Values(DragCase{"FirstDragAfterStart", {{"first drag.mp4", Release::OnThePreview}}},
                      DragCase{"HoverThenReleasedOutside",
                               {{"only hovered.mp4", Release::OutsideTheWindow}, {"dropped.mp4", Release::OnThePreview}}},
                      DragCase{"DropThenAnotherReleasedOutside",
                               {{"dropped.mp4", Release::OnThePreview}, {"only hovered.mp4", Release::OutsideTheWindow}}}),
    [](const ::testing::TestParamInfo<DragCase>& info) { return info.param.name; });

}  // namespace
}  // namespace ovri::test
