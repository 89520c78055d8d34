// OvriPro Converter's entry: no options of its own.
#include <cstdlib>

#include "app_web/startup.h"

int main() {
    // _Exit: end at once; background threads and children are not waited for.
    std::_Exit(ovri::run_program());
}
