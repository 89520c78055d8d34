// The command line a Windows program receives: CreateProcess takes one string, which
// the child's C runtime (or CommandLineToArgvW) splits back into arguments. Portable,
// so that the quoting is tested on every platform.
#pragma once

#include <string>
#include <vector>

namespace ovri {

// One argument quoted so that the child reads it back unchanged: left bare when it has
// no blank or quote, else in quotes with backslashes doubled before a quote and at the end.
std::string windows_quoted_argument(const std::string& arg);

// argv[0] (a program path, read by the child without backslash escapes) followed by
// the quoted arguments, separated by single spaces. UTF-8 in and out.
std::string windows_command_line(const std::vector<std::string>& argv);

}  // namespace ovri
