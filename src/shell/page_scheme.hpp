// The page's origin as a URI scheme of the web context: every request is
// answered from the embedded assets; nothing is read from the disk.
#pragma once

#include "shell/shell.hpp"

namespace qv {

// Registers kPageScheme on the context, secure and CORS-enabled.
void register_page_scheme(Shell& shell, WebKitWebContext* web);

}  // namespace qv
