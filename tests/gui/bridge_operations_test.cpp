// What the page can reach through the bridge, and how arguments and replies pass.
#include <filesystem>

#include "shell/page_bridge.h"
#include "tests/gui/support/fake_desktop.h"
#include "shell/page_script.h"
#include "tests/gui/support/shell_fixture.h"

namespace ovri::test {
namespace {

using nlohmann::json;

class BridgeOperations : public ShellTest {};

TEST_F(BridgeOperations, ExposesExactlyThePublicOperations) {
    const ExposedObject exposed = expose_api(*api);
    // Vectors compare in order, so an operation that is added, dropped or merely moved fails here.
    EXPECT_EQ(exposed.operations,
              (std::vector<std::string>{"browse", "start_encode", "cancel", "minimize", "toggle_maximize",
                                        "window_state", "close", "open_url",
                                        "enter_app", "rife_status", "output_status", "size_estimate", "open_output",
                                        "show_output", "remove_row", "move_row", "clear_finished", "select_row",
                                        "queue_outputs", "saved_queue", "restore_queue", "forget_queue",
                                        "hardware_encoders", "settings", "remember_options",
                                        "choose_output_folder"}));
}

TEST_F(BridgeOperations, RefusesHostOnlyAndUnknownNamesWithoutSideEffects) {
    api->choose_source("/videos/current.mp4");
    // Taken after the source is set, so whatever that told the page is part of the baseline and
    // only the refused calls can add to it.
    const auto told = page->calls();
    const ExposedObject exposed = expose_api(*api);
    // Differs from the current source, so a refused name that still set the source would show up
    // in shown_source.
    const json args = json::array({"/elsewhere/other.mp4"});
    // The last entries check that names match exactly: wrong case, a trailing space and an empty
    // name are refused like the internal ones.
    for (const char* name : {"_set_source", "choose_source", "extract_preview", "listen_for_drops", "handle_drop",
                             "send_to_page", "_page_events", "_conversion_job", "tool_paths", "add_sources",
                             "keep_waiting_list_in",
                             "stop_all", "saved_output", "may_close", "set_page_sink", "set_run_end_listener",
                             "BROWSE", "browse ", "no_such_op", ""}) {
        SCOPED_TRACE(name);
        try {
            exposed.call(name, args);
            // This records a failure without throwing, so the handler below does not swallow it
            // and the remaining names are still tried.
            ADD_FAILURE() << "the call was not refused";
        } catch (const std::exception& e) {
            // The quotes are part of the search: for the empty name the message must contain "",
            // whereas a search for a bare empty string would succeed on any message.
            EXPECT_NE(std::string(e.what()).find('"' + std::string(name) + '"'), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(api->shown_source(), "/videos/current.mp4");
    EXPECT_EQ(page->calls(), told);
    EXPECT_EQ(window.record().lookups, 0);
}

TEST_F(BridgeOperations, StartWithoutASourceAcceptsAnyFormOfMissingOptions) {
    const ExposedObject exposed = expose_api(*api);
    // In order: no argument, a null argument, an empty object, a string where an object is
    // expected, and a null in place of the whole array.
    const json forms[] = {json::array(), json::array({nullptr}), json::array({json::object()}), json::array({"60"}),
                          json()};
    for (const json& args : forms) {
        SCOPED_TRACE(args.dump());
        // The refusal is an ordinary reply, not an exception; the reason reaches the page
        // separately, through the script checked below.
        EXPECT_EQ(exposed.call("start_encode", args), json({{"ok", false}}));
    }
    // Five forms must give five identical messages, so a start that stays silent or reports twice
    // changes the count and fails.
    EXPECT_EQ(page->starting_with("ovriJobEnded("),
              std::vector<std::string>(std::size(forms),
                                       job_ended_script({JobEnd::failed, "No file", "Drop a video first"})));
}

TEST_F(BridgeOperations, WindowOperationsReplyNothingAndReachTheWindow) {
    const ExposedObject exposed = expose_api(*api);
    // A default json is null, which is how an operation without a result appears here; it is not
    // equal to an empty object.
    EXPECT_EQ(exposed.call("minimize", json::array()), json());
    EXPECT_EQ(exposed.call("toggle_maximize", json::array()), json({{"ok", true}}));
    EXPECT_EQ(exposed.call("window_state", json::array()), json({{"maximized", false}}));
    EXPECT_EQ(exposed.call("close", json::array()), json());
    // Nothing is running and close has already been called, yet cancel still replies ok.
    EXPECT_EQ(exposed.call("cancel", json::array()), json({{"ok", true}}));
    const auto rec = window.record();
    EXPECT_EQ(rec.minimizes, 1);
    EXPECT_EQ(rec.maximize_toggles, 1);
    EXPECT_EQ(rec.destroys, 1);
}

TEST_F(BridgeOperations, WindowOperationsWithoutAWindowStillReply) {
    // From here the api holds no window, and the replies must equal those of the test above.
    api->attach_window(nullptr);
    const ExposedObject exposed = expose_api(*api);
    EXPECT_EQ(exposed.call("minimize", json::array()), json());
    EXPECT_EQ(exposed.call("toggle_maximize", json::array()), json({{"ok", true}}));
    EXPECT_EQ(exposed.call("window_state", json::array()), json({{"maximized", false}}));
    EXPECT_EQ(exposed.call("close", json::array()), json());
    // No address: nothing can be opened, and the page still hears ok.
    EXPECT_EQ(exposed.call("open_url", json::array()), json({{"ok", true}}));
}

TEST_F(BridgeOperations, AiToolStatusFollowsWhatIsOnDisk) {
    TempDir root;
    // The only resource root is an empty temporary folder, so the first status starts from nothing
    // installed.
    ResourceRootsOverride roots({root.path()});
    const ExposedObject exposed = expose_api(*api);
    // Collects the paths of everything under the root, so that comparing two listings shows
    // whether asking for the status created or removed an entry.
    auto listing = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::recursive_directory_iterator(root.path()))
            names.push_back(e.path().string());
        return names;
    };

    // The user's own folder for the tool is told, for the page's advice.
    TempDir data;
    // The folder told to the page lies under this directory, apart from the resource root, so it
    // stays the same when the tool appears in the root.
    ScopedEnv data_home{"XDG_DATA_HOME", data.path().string()};
    const std::string folder = (data / "ovripro-converter" / "rife").string();
    EXPECT_EQ(exposed.call("rife_status", json::array()), json({{"installed", false}, {"folder", folder}}));
    EXPECT_TRUE(listing().empty()) << "looking wrote something";

    // Put in place by hand meanwhile: found without a restart.
    std::filesystem::create_directories(root / "rife" / "rife-v4.6");
    install_standin("rife-ncnn-vulkan", root / "rife", "");
    // Listed after the tool is in place, so only the status call comes between the two listings.
    const auto before = listing();
    EXPECT_EQ(exposed.call("rife_status", json::array()), json({{"installed", true}, {"folder", folder}}));
    EXPECT_EQ(listing(), before);
}

}  // namespace
}  // namespace ovri::test
