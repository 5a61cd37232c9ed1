// The content type a page file is served with. The build decides it once for
// every embedded file and writes it into the table beside the file.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// Recognisable leading bytes decide (except for ".svg"), else the path's
// extension.
std::string asset_content_type(std::string_view path, std::string_view bytes);

// The type that the path's extension names: the text after its last ".";
// "text/html" for an extension the table lacks and for a path without ".".
std::string_view asset_type_by_extension(std::string_view path);

}  // namespace qv
