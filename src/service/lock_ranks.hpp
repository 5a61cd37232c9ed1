// The order of the shared state's locks, written once: every ranked lock of
// AppState takes its rank from here, and guarded.hpp checks the order at run
// time. A thread takes a lock only while every ranked lock it holds has a
// lower rank.
//
//   10 session_generation   11 session_tokens
//   20 auth_token   21 user_email   22 agent_unread
//   30 watched_folders   31 folder_watcher
//
// Each lock is held only to copy, read or replace its value, never across a
// network wait. The code that holds two of them at once, all of it:
// - account/session_rules.cpp: session_generation, then session_tokens,
//   auth_token and user_email (one after the other, not nested), so that a
//   sign-out or a sign-in cannot slip between a reply's check and its store;
// - inbox/inbox_items.cpp: session_generation, then agent_unread, so that an
//   inbox listing still on its way at a sign-out does not put the old
//   account's unread count back;
// - filebox/watched_folder_commands.cpp: watched_folders, then
//   folder_watcher, for the whole of a watch, and when an unwatch takes the
//   last folder's watcher away.
// No code holds a lock of the session (10 to 22) and one of the file box
// (30, 31) at once.
#pragma once

#include "service/guarded.hpp"

namespace qv {

inline constexpr LockRank kSessionGenerationRank{10, "session_generation"};
inline constexpr LockRank kSessionTokensRank{11, "session_tokens"};
inline constexpr LockRank kAuthTokenRank{20, "auth_token"};
inline constexpr LockRank kUserEmailRank{21, "user_email"};
inline constexpr LockRank kAgentUnreadRank{22, "agent_unread"};
inline constexpr LockRank kWatchedFoldersRank{30, "watched_folders"};
inline constexpr LockRank kFolderWatcherRank{31, "folder_watcher"};

}  // namespace qv
