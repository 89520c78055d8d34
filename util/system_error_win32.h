// The system's own wording for a Windows error code, for reports.
#pragma once

#include <string>

namespace ovri {
// UTF-8, without the trailing line end and full stop; "error <code>" when there is none.
std::string system_error_text(unsigned long code);
}  // namespace ovri
