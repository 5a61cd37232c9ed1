// How an uploaded file is named and typed.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// The name a path's file is uploaded under: its last component, "/" being the
// only separator (a backslash is part of a name here). Empty and "."
// components are ignored; no component, or a last one of "..", gives "file".
std::string upload_file_name(std::string_view path);

// The MIME type of a file name, from the system's table by its extension
// (the text after the last "."; none when the only "." comes first), letter
// case ignored. Unknown or no extension: "application/octet-stream".
std::string upload_content_type(std::string_view file_name);

}  // namespace qv
