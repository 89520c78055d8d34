// Handing a file or a web address to the desktop: its default application, its place
// in the file manager, the web browser. One implementation per platform
// (desktop_actions_gio.cpp, desktop_actions_win32.cpp). Each may be called from any
// thread and may wait a little for the desktop's answer.
#pragma once

#include <string>

namespace ovri {

// Opens the file with the desktop's default application for its type; false when no
// application could be started.
bool open_with_default_app(const std::string& path);

// Shows the file selected in the file manager; where the desktop offers no such call,
// opens the file's folder instead. False when neither worked.
bool show_in_file_manager(const std::string& path);

// Hands a well-formed http or https address to the desktop's default handler, never to
// a shell; false for any other address (a local file, a program, control characters)
// and when nothing could be started.
bool open_web_address(const std::string& url);

}  // namespace ovri
