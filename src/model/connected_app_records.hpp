// Records of the connected apps. The service names their keys in camelCase;
// the page receives them in snake_case, so the two forms do not read back.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/record.hpp"

namespace qv {

// One account of the user connected to a toolkit.
struct ComposioConnectedAccount {
  std::string id;
  std::optional<std::string> toolkit_slug;
  std::optional<std::string> toolkit_name;
  std::optional<std::string> toolkit_logo_url;
  std::optional<std::string> status;
  std::optional<std::string> connected_at;
  std::optional<std::string> display_label;
};

template <>
struct RecordSpec<ComposioConnectedAccount> {
  using A = ComposioConnectedAccount;
  static constexpr std::string_view name = "ComposioConnectedAccount";
  static constexpr auto fields = std::make_tuple(
      field("id", &A::id), renamed("toolkitSlug", "toolkit_slug", &A::toolkit_slug),
      renamed("toolkitName", "toolkit_name", &A::toolkit_name),
      renamed("toolkitLogoUrl", "toolkit_logo_url", &A::toolkit_logo_url),
      field("status", &A::status), renamed("connectedAt", "connected_at", &A::connected_at),
      renamed("displayLabel", "display_label", &A::display_label));
};

// One outside app that can be connected, with the user's accounts of it.
struct ComposioToolkit {
  std::string slug;
  std::optional<std::string> name;
  std::optional<std::string> logo;
  std::optional<std::string> description;
  bool is_connected = false;
  std::vector<ComposioConnectedAccount> connected_accounts;
};

template <>
struct RecordSpec<ComposioToolkit> {
  using T = ComposioToolkit;
  static constexpr std::string_view name = "ComposioToolkit";
  static constexpr auto fields =
      std::make_tuple(field("slug", &T::slug), field("name", &T::name), field("logo", &T::logo),
                      field("description", &T::description),
                      renamed("isConnected", "is_connected", &T::is_connected),
                      renamed("connectedAccounts", "connected_accounts", &T::connected_accounts));
};

}  // namespace qv
