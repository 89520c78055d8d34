// OvriPro Converter's entry: [FILE], --convert [OPTION]... FILE..., --version, --help (app_web/command_line.h).
#include "app_web/startup.h"

int main(int argc, char** argv) { return ovri::run_program(argc, argv); }
