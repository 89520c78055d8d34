// Choosing the folder the outputs go into, with the desktop's folder dialog.
#include <stdexcept>

#include "shell/api.h"
#include "shell/window.h"

namespace ovri {

nlohmann::json Api::choose_output_folder() {
    // A dialog that cannot be shown rejects the page's call.
    // It opens in the folder chosen last, where there is one.
    const std::string folder =
        window().choose_folder_dialog({"Choose the folder for converted videos", remembered().options.output_folder});
    if (folder.empty()) return nlohmann::json::object();
    return {{"folder", folder}};
}

}  // namespace ovri
