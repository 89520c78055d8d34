// OvriPro Converter's entry: no options of its own.
#include "app_web/startup.h"

int main() { return ovri::run_program(); }
