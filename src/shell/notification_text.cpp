#include "shell/notification_text.hpp"

#include "service/glib_ptr.hpp"

namespace qv {

std::string notification_text(std::string_view text) {
  GCharPtr escaped(g_markup_escape_text(text.data(), static_cast<gssize>(text.size())));
  return std::string(escaped.get());
}

}  // namespace qv
