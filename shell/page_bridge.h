// The page's view of the host object: exactly the public operations of `Api`, each
// taking its arguments from the page call and giving back its reply as a JSON value.
#pragma once

#include "shell/api.h"
#include "shell/page_protocol.h"

namespace ovri {

ExposedObject expose_api(Api& api);

}  // namespace ovri
