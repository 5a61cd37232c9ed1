/*
 * Puts an icon with a small menu in the desktop's tray. The tray service loads an image by name
 * from a folder, so setup_tray first has the generated pixels saved as a PNG in a folder checked
 * to be this user's alone, then creates the indicator, fills the menu and makes the icon active
 * last. A failure on the way comes back as text and leaves shell.tray unset. The menu handlers run
 * later on the same Shell, which must outlive the menu.
 */
#include "shell/tray.hpp"

#include <glib/gstdio.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string_view>

#include <fmt/format.h>

#include "shell/main_window.hpp"
#include "shell/tray_icon_image.hpp"

namespace qv {

namespace {

constexpr char kTrayIconName[] = "quorvane-tray";

// A folder only this user can read: the runtime folder, else the temporary
// folder with the user id in its name.
std::expected<std::string, std::string> private_icon_folder() {
  // With /run/user/1000 as the runtime folder the result is /run/user/1000/quorvane/tray; without
  // one, user 1000 gets quorvane-1000/tray under the temporary folder.
  const char* runtime = g_get_user_runtime_dir();
  GCharPtr base(runtime && *runtime ? g_build_filename(runtime, "quorvane", nullptr)
                                    : g_strdup_printf("%s/quorvane-%u", g_get_tmp_dir(),
                                                      static_cast<unsigned>(getuid())));
  GCharPtr folder(g_build_filename(base.get(), "tray", nullptr));
  if (g_mkdir_with_parents(folder.get(), 0700) != 0) {
    return std::unexpected(fmt::format("cannot create the icon folder {}", folder.get()));
  }
  // A folder that already existed must be this user's own and closed to
  // others, or a file written there could land anywhere.
  for (const gchar* path : {base.get(), folder.get()}) {
    // lstat does not follow links, so a symbolic link fails the folder test even when it points to
    // a folder. The mask 077 covers group and others: mode 0700 passes, 0750 is refused.
    GStatBuf st;
    if (g_lstat(path, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 077) != 0) {
      return std::unexpected(fmt::format("the icon folder {} is not private to this user", path));
    }
  }
  return std::string(folder.get());
}

// Writes the icon as <folder>/quorvane-tray.png; returns the folder.
std::expected<std::string, std::string> write_tray_icon() {
  auto folder = private_icon_folder();
  if (!folder) return folder;
  const std::vector<std::uint8_t> pixels = tray_icon_pixels();
  // The pixbuf borrows the bytes without copying them, so `pixels` must live until the save is
  // done. A row is 32 * 4 = 128 bytes.
  GObjectPtr<GdkPixbuf> image(gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                       kTrayIconSize, kTrayIconSize,
                                                       kTrayIconSize * 4, nullptr, nullptr));
  GCharPtr file(
      g_build_filename(folder->c_str(), (std::string(kTrayIconName) + ".png").c_str(), nullptr));
  GError* error = nullptr;
  if (!gdk_pixbuf_save(image.get(), file.get(), "png", &error, nullptr)) {
    GErrorPtr owned(error);
    return std::unexpected(fmt::format("cannot write the tray icon: {}", error->message));
  }
  return *folder;
}

struct MenuItem {
  std::string_view text;
  void (*action)(Shell&);
};

constexpr std::array<MenuItem, 2> kMenu{{
    {"Show Quorvane", [](Shell& shell) { present_main_window(shell); }},
    {"Quit", [](Shell& shell) { shell.handle.quit(0); }},
}};

}  // namespace

std::expected<void, std::string> setup_tray(Shell& shell) {
  auto folder = write_tray_icon();
  if (!folder) return std::unexpected(folder.error());
  // The tray service looks the icon up by its name in the folder.
  AppIndicator* indicator =
      app_indicator_new_with_path(shell.context.config.identifier.c_str(), kTrayIconName,
                                  APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder->c_str());
  if (!indicator) return std::unexpected("the tray service could not create the icon");
  // From here shell.tray owns the indicator; the plain pointer below only borrows it.
  shell.tray.reset(G_OBJECT(indicator));

  GtkWidget* menu = gtk_menu_new();
  GtkWidget* show_item = nullptr;
  for (const MenuItem& item : kMenu) {
    GtkWidget* widget = gtk_menu_item_new_with_label(std::string(item.text).c_str());
    // The entry's function travels on the widget itself, so one handler can serve the whole menu.
    g_object_set_data(G_OBJECT(widget), "qv-action", reinterpret_cast<gpointer>(item.action));
    g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* w, gpointer data) {
                       auto action = reinterpret_cast<void (*)(Shell&)>(
                           g_object_get_data(G_OBJECT(w), "qv-action"));
                       action(*static_cast<Shell*>(data));
                     }),
                     &shell);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    // The first entry becomes the middle-click target, so "Show Quorvane" must stay first in
    // kMenu.
    if (!show_item) show_item = widget;
  }
  gtk_widget_show_all(menu);

  app_indicator_set_title(indicator, "Quorvane Desktop");
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  app_indicator_set_secondary_activate_target(indicator, show_item);
  // A new indicator is passive and not shown; activating it last means it appears with its menu in
  // place.
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  return {};
}

}  // namespace qv
