// `cpack -G DEB` gives a package of the installed layout under /usr, with control
// fields a package manager needs and the dependencies the program runs on.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "tests/support/build_install.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace ovri::test;

namespace {

// The value of a control field ("Field: value"), or "".
std::string control_field(const std::string& control, const std::string& field) {
    std::istringstream in(control);
    for (std::string line; std::getline(in, line);) {
        const auto at = line.find_first_not_of(' ');
        // Leading spaces are skipped because dpkg-deb indents the fields. The compared length
        // includes ": ", so "Package" does not match a longer field name that begins with it. For
        // " Version: 1.2" the name starts at 1 and the value at 1 + 7 + 2 = 10. The first matching
        // line wins.
        if (at != std::string::npos && line.compare(at, field.size() + 2, field + ": ") == 0)
            return line.substr(at + field.size() + 2);
    }
    return {};
}

// The package names of a Depends field, without their version limits.
std::set<std::string> package_names(const std::string& depends) {
    std::set<std::string> out;
    std::istringstream in(depends);
    for (std::string item; std::getline(in, item, ',');) {
        std::istringstream words(item);
        std::string name;
        // The first word is the name: "ffmpeg (>= 5), libgtk-3-0" gives ffmpeg and libgtk-3-0. An
        // item without a word adds nothing.
        if (words >> name) out.insert(name);
    }
    return out;
}

// The package's listing as path -> line, paths without their leading ".".
std::map<std::string, std::string> listing(const std::string& contents) {
    std::map<std::string, std::string> out;
    std::istringstream in(contents);
    for (std::string line; std::getline(in, line);) {
        const auto at = line.find(" ./");
        if (at == std::string::npos) continue;
        // The match starts at the space, so skipping two characters drops " ." and leaves
        // "/usr/...".
        std::string path = line.substr(at + 2);
        // A link is listed as "path -> target"; without this cut its key would hold the target too
        // and a lookup by path would miss it.
        if (auto arrow = path.find(" -> "); arrow != std::string::npos) path.resize(arrow);
        // The whole line is kept because the checks read the entry's type from its first character
        // and a link's target from its end.
        out[path] = line;
    }
    return out;
}

}  // namespace

TEST(DebianPackage, CarriesTheInstalledLayoutUnderUsrWithItsControlFields) {
    TempDir out;
    ToolRun packing;
    const auto deb = package_build(out.path(), packing);
    // The package is dereferenced from here on, so the test stops if there is none, and shows what
    // the packing printed.
    ASSERT_TRUE(deb) << packing.output;
    std::printf("package %s: %ju bytes\n", deb->filename().c_str(), static_cast<uintmax_t>(fs::file_size(*deb)));

    const auto info = run_tool({"dpkg-deb", "--info", deb->string()});
    ASSERT_TRUE(info.ok) << info.output;
    EXPECT_EQ(control_field(info.output, "Package"), "ovripro-converter");
    EXPECT_EQ(control_field(info.output, "Version"), OVRI_VERSION);
    EXPECT_EQ(control_field(info.output, "Architecture"), "amd64");
    // Only the presence of a mail address is asked for, so the maintainer can change without
    // touching this test.
    EXPECT_NE(control_field(info.output, "Maintainer").find('@'), std::string::npos) << info.output;
    EXPECT_EQ(control_field(info.output, "Section"), "video");
    EXPECT_EQ(control_field(info.output, "Description"), "Convert a video to smooth 60 or 120 fps MP4");
    const std::set<std::string> depends = package_names(control_field(info.output, "Depends"));
    // Further dependencies are allowed; these are the ones that must not go missing.
    for (const char* needed : {"ffmpeg", "libwebkit2gtk-4.1-0", "libgtk-3-0", "librsvg2-common", "libopencv-video406"})
        EXPECT_TRUE(depends.count(needed)) << needed;

    const auto contents = run_tool({"dpkg-deb", "--contents", deb->string()});
    ASSERT_TRUE(contents.ok) << contents.output;
    const auto files = listing(contents.output);
    for (const char* path : {"/usr/bin/ovripro-converter", "/usr/share/ovripro-converter/webui/index.html",
                             "/usr/share/ovripro-converter/ovripro-converter.png",
                             "/usr/share/applications/ovripro-converter.desktop",
                             "/usr/share/icons/hicolor/scalable/apps/ovripro-converter.svg",
                             "/usr/share/metainfo/io.ovripro.Converter.metainfo.xml",
                             "/usr/share/doc/ovripro-converter/copyright"}) {
        SCOPED_TRACE(path);
        // An assert, because at() in the next line would throw for a path that is not listed.
        ASSERT_TRUE(files.count(path)) << contents.output;
        EXPECT_EQ(files.at(path).front(), '-');  // a plain file
    }
    // The packaged links must point where the links used by the tests point. read_symlink throws
    // when its path is no symbolic link, so both tools have to be reached through one.
    for (const auto& [name, target] : {std::pair{"ffmpeg", fs::read_symlink(real_ffmpeg()).string()},
                                 std::pair{"ffprobe", fs::read_symlink(real_ffprobe()).string()}}) {
        const std::string path = std::string("/usr/share/ovripro-converter/ffmpeg/bin/") + name;
        SCOPED_TRACE(path);
        ASSERT_TRUE(files.count(path)) << contents.output;
        // The listing marks a symbolic link with 'l', so a copied binary in its place would fail
        // here.
        EXPECT_EQ(files.at(path).front(), 'l');
        EXPECT_NE(files.at(path).find(" -> " + target), std::string::npos) << files.at(path);
    }
    // Searching back from position 0 can only match at the front, which makes this a prefix test
    // on each entry.
    for (const auto& [path, line] : files) EXPECT_EQ(path.rfind("/usr/", 0), 0u) << line;
}
