// Whether a standard stream is a terminal, and how wide it is: a live progress line
// is for a person watching, plain lines for a log or a pipe.
#pragma once

#include <cstdio>

namespace ovri {

bool is_terminal(std::FILE* stream);
// The terminal's width in columns; 80 when it cannot be read.
int terminal_columns(std::FILE* stream);

}  // namespace ovri
