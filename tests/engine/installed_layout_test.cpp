// `cmake --install` gives a layout whose resource folder the program recognises, with
// a stripped program, desktop integration files that validate, and a manifest naming
// everything it laid down.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "engine/platform/process.h"
#include "engine/tools.h"
#include "tests/support/build_install.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace ovri;
using test::install_build;
using test::run_tool;

namespace {

// The value of key= in a .desktop file's text, or "".
std::string desktop_value(const std::string& text, const std::string& key) {
    std::istringstream in(text);
    // Only a line that begins with the key and an equals sign counts, and the first such line
    // wins, whatever group it stands in. Asking for Icon therefore passes over a translated line
    // such as Icon[de]=x, where a bracket follows the key.
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    // A missing key and a key with nothing after its equals sign look the same to the caller.
    return {};
}

// Empty items are dropped, so a doubled separator adds nothing: "a;;b;" gives a and b. The checks
// on MIME types below rely on "" not being in the result.
std::vector<std::string> split(const std::string& list, char sep) {
    std::vector<std::string> out;
    std::istringstream in(list);
    for (std::string item; std::getline(in, item, sep);)
        if (!item.empty()) out.push_back(item);
    return out;
}

}  // namespace

TEST(InstalledLayout, ResourcesComeFromTheInstalledResourceFolder) {
    test::TempDir prefix;
    auto installed = install_build(prefix.path());
    // A failed install ends the test here with the install's own output; the checks below would
    // only report missing files.
    ASSERT_TRUE(installed.run.ok) << installed.run.output;

    const fs::path exe = prefix / "bin/ovripro-converter";
    const fs::path res = prefix / "share/ovripro-converter";
    EXPECT_TRUE(fs::is_regular_file(exe));
    // The vectors are compared in order: the installed resource folder has to come before the
    // program's own folder.
    ASSERT_EQ(resource_roots_for(exe), (std::vector<fs::path>{res, prefix / "bin"}));

    // The lookups below take no root argument, so the override must be in place before them and
    // live until the last one.
    ResourceRootsOverride roots(resource_roots_for(exe));
    EXPECT_EQ(media_tool_path("ffmpeg"), (res / "ffmpeg/bin/ffmpeg").string());
    EXPECT_EQ(media_tool_path("ffprobe"), (res / "ffmpeg/bin/ffprobe").string());
    EXPECT_EQ(web_page_path(), (res / "webui/index.html").string());
    // Comparing sizes with the source tree's page catches an empty or cut-short copy.
    EXPECT_EQ(fs::file_size(web_page_path()), fs::file_size(fs::path(OVRI_SOURCE_DIR) / "webui/index.html"));
    // The window's icon sits beside the page, so any prefix shows it.
    EXPECT_TRUE(fs::is_regular_file(res / "ovripro-converter.png"));
}

TEST(InstalledLayout, TheManifestNamesEveryFileAndLinkLaidDown) {
    test::TempDir prefix;
    auto installed = install_build(prefix.path());
    ASSERT_TRUE(installed.run.ok) << installed.run.output;

    std::set<std::string> laid_down;
    // is_directory() follows links, so a link to a folder would be passed over as a folder; the
    // is_symlink() half of the test keeps it in the set.
    for (const auto& e : fs::recursive_directory_iterator(prefix.path()))
        if (!e.is_directory() || e.is_symlink()) laid_down.insert(e.path().string());
    const std::set<std::string> manifest(installed.manifest.begin(), installed.manifest.end());
    // Equality works both ways: a file the manifest leaves out fails, and so does an entry for
    // something that was not laid down. Paths are compared as text, so both sides must spell the
    // prefix alike. Being sets, they ignore order and repeats.
    EXPECT_EQ(manifest, laid_down);

    // The tool links are links to Debian's tools, not copies.
    const fs::path tools = prefix / "share/ovripro-converter/ffmpeg/bin";
    for (const char* name : {"ffmpeg", "ffprobe"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::is_symlink(tools / name));
        // Both sides are resolved fully, since the tool's usual path may itself be a link. The
        // std::string makes this a comparison of text; two const char pointers would compare
        // addresses.
        EXPECT_EQ(fs::canonical(tools / name), fs::canonical(name == std::string("ffmpeg") ? test::real_ffmpeg()
                                                                                           : test::real_ffprobe()));
        // The manifest holds the path of the link itself, not of the tool it points to.
        EXPECT_TRUE(manifest.count((tools / name).string()));
    }
}

TEST(InstalledLayout, TheInstalledProgramIsStrippedAndStillAnswers) {
    test::TempDir prefix;
    auto installed = install_build(prefix.path());
    ASSERT_TRUE(installed.run.ok) << installed.run.output;
    const fs::path exe = prefix / "bin/ovripro-converter";

    const auto sections = run_tool({"readelf", "--section-headers", "--wide", exe.string()});
    ASSERT_TRUE(sections.ok) << sections.output;
    // A stripped program still has .dynsym, which the dynamic loader needs; that name does not
    // contain .symtab, so it does not trip this search.
    EXPECT_EQ(sections.output.find(".symtab"), std::string::npos);
    EXPECT_EQ(sections.output.find(".debug_info"), std::string::npos);
    EXPECT_LT(fs::file_size(exe), fs::file_size(fs::path(OVRI_BUILD_DIR) / "ovripro-converter"));
    std::printf("installed program: %ju bytes (the build's: %ju)\n", static_cast<uintmax_t>(fs::file_size(exe)),
                static_cast<uintmax_t>(fs::file_size(fs::path(OVRI_BUILD_DIR) / "ovripro-converter")));

    const auto version = run_tool({exe.string(), "--version"});
    EXPECT_TRUE(version.ok);
    // The output is compared whole, newline included, so one extra line in it fails the test.
    EXPECT_EQ(version.output, std::string("ovripro-converter ") + OVRI_VERSION + "\n");
}

TEST(InstalledLayout, LauncherEntryMetadataIconAndLicenceBelongTogether) {
    test::TempDir prefix;
    auto installed = install_build(prefix.path());
    ASSERT_TRUE(installed.run.ok) << installed.run.output;
    const fs::path share = prefix / "share";

    const fs::path metainfo = share / "metainfo/io.ovripro.Converter.metainfo.xml";
    // The metainfo, and the launcher entry and icon it refers to, as software centres read them.
    const auto validation = run_tool({"appstreamcli", "validate-tree", "--no-net", "--strict", prefix.path().string()});
    EXPECT_TRUE(validation.ok) << validation.output;
    // The id must be the file name of the launcher entry read below, because that is how the
    // metadata and the launcher find each other. The search is on raw text, so even a change of
    // spacing inside the tag fails it.
    EXPECT_NE(test::read_text(metainfo).find("<launchable type=\"desktop-id\">ovripro-converter.desktop</launchable>"),
              std::string::npos);

    const std::string entry = test::read_text(share / "applications/ovripro-converter.desktop");
    // Launchers and "Open With" pass the chosen files as arguments.
    EXPECT_EQ(desktop_value(entry, "Exec"), "ovripro-converter %F");
    // Icon holds a bare name, without folder or extension, which is looked up in the icon theme. A
    // missing key would leave just ".svg" and fail here.
    EXPECT_TRUE(fs::is_regular_file(share / "icons/hicolor/scalable/apps" / (desktop_value(entry, "Icon") + ".svg")));

    // Every video kind the open-file dialog offers is one the entry says it opens.
    const auto types = split(desktop_value(entry, "MimeType"), ';');
    for (const char* name : {"clip.mp4", "clip.mov", "clip.mkv", "clip.avi", "clip.webm"}) {
        SCOPED_TRACE(name);
        // With no data and a length of 0 the guess rests on the name alone, so no such clips need
        // to exist.
        gchar* guessed = g_content_type_guess(name, nullptr, 0, nullptr);
        gchar* mime = g_content_type_get_mime_type(guessed);
        // A null MIME type becomes "", which split() never returns, so it fails the check. EXPECT
        // rather than ASSERT lets the loop reach the two frees.
        EXPECT_NE(std::find(types.begin(), types.end(), std::string(mime ? mime : "")), types.end()) << mime;
        // Both GLib calls hand over strings that the caller must free; g_free accepts null.
        g_free(mime);
        g_free(guessed);
    }

    EXPECT_EQ(test::read_text(share / "doc/ovripro-converter/copyright"),
              test::read_text(fs::path(OVRI_SOURCE_DIR) / "LICENSE"));
}
