#include "shell/tray.hpp"

#include <glib/gstdio.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string_view>

#include <fmt/format.h>

#include "main/loaded_library.hpp"
#include "shell/bus_name_probe.hpp"
#include "shell/main_window.hpp"
#include "shell/tray_icon_image.hpp"

namespace qv {

namespace {

constexpr char kTrayIconName[] = "quorvane-tray";
constexpr char kStatusNotifierWatcher[] = "org.kde.StatusNotifierWatcher";
constexpr char kAppIndicatorLibrary[] = "libayatana-appindicator3.so.1";

// The functions of the tray library the program calls.
struct AppIndicatorApi {
  decltype(&app_indicator_new_with_path) create;
  decltype(&app_indicator_set_title) set_title;
  decltype(&app_indicator_set_menu) set_menu;
  decltype(&app_indicator_set_secondary_activate_target) set_secondary_activate_target;
  decltype(&app_indicator_set_status) set_status;
};

std::expected<AppIndicatorApi, std::string> load_app_indicator() {
  return load_functions<AppIndicatorApi>(
      kAppIndicatorLibrary, [](LibraryFunctions& functions, AppIndicatorApi& api) {
        functions.find(api.create, "app_indicator_new_with_path");
        functions.find(api.set_title, "app_indicator_set_title");
        functions.find(api.set_menu, "app_indicator_set_menu");
        functions.find(api.set_secondary_activate_target,
                       "app_indicator_set_secondary_activate_target");
        functions.find(api.set_status, "app_indicator_set_status");
      });
}

// A folder only this user can read: the runtime folder, else the temporary
// folder with the user id in its name.
std::expected<std::string, std::string> private_icon_folder() {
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
    GStatBuf st;
    if (g_lstat(path, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 077) != 0) {
      return std::unexpected(fmt::format("the icon folder {} is not private to this user", path));
    }
  }
  return std::string(folder.get());
}

// Writes the icon as <folder>/quorvane-tray.png; returns the file's path.
std::expected<std::string, std::string> write_tray_icon() {
  auto folder = private_icon_folder();
  if (!folder) return folder;
  const std::vector<std::uint8_t> pixels = tray_icon_pixels();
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
  return std::string(file.get());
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
  auto api = load_app_indicator();
  if (!api) return std::unexpected(api.error());
  auto file = write_tray_icon();
  if (!file) return std::unexpected(file.error());
  GCharPtr folder(g_path_get_dirname(file->c_str()));
  // A notification-area host looks the icon up by name in the folder. With
  // none on the bus the tray library shows an XEmbed icon itself: given the
  // file's path it reads that file, where a name would make GTK load every
  // icon theme to look it up (about 2 MiB for the life of the program).
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(shell.app));
  const bool host = bus_name_probably_owned(bus, kStatusNotifierWatcher);
  AppIndicator* indicator =
      api->create(shell.context.config.identifier.c_str(), host ? kTrayIconName : file->c_str(),
                  APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder.get());
  if (!indicator) return std::unexpected("the tray service could not create the icon");
  shell.tray.reset(G_OBJECT(indicator));

  GtkWidget* menu = gtk_menu_new();
  GtkWidget* show_item = nullptr;
  for (const MenuItem& item : kMenu) {
    GtkWidget* widget = gtk_menu_item_new_with_label(std::string(item.text).c_str());
    g_object_set_data(G_OBJECT(widget), "qv-action", reinterpret_cast<gpointer>(item.action));
    g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* w, gpointer data) {
                       auto action = reinterpret_cast<void (*)(Shell&)>(
                           g_object_get_data(G_OBJECT(w), "qv-action"));
                       action(*static_cast<Shell*>(data));
                     }),
                     &shell);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    if (!show_item) show_item = widget;
  }
  gtk_widget_show_all(menu);

  api->set_title(indicator, "Quorvane Desktop");
  api->set_menu(indicator, GTK_MENU(menu));
  api->set_secondary_activate_target(indicator, show_item);
  api->set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  return {};
}

}  // namespace qv
