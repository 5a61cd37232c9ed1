#include "account/session_rules.hpp"

#include <algorithm>
#include <cstddef>

namespace qv {

namespace {

// Pairs of earlier sessions kept for their sign-outs: a sign-out of the
// account in use before rarely lags more than one sign-in behind.
constexpr std::size_t kKeptPairs = 8;

const TokenPair* pair_with_access(const SessionTokens& tokens, const std::string& access) {
  auto found = std::find_if(tokens.pairs.rbegin(), tokens.pairs.rend(),
                            [&](const TokenPair& p) { return p.access_token == access; });
  return found == tokens.pairs.rend() ? nullptr : &*found;
}

const TokenPair* pair_with_refresh(const SessionTokens& tokens, const std::string& refresh) {
  auto found = std::find_if(tokens.pairs.rbegin(), tokens.pairs.rend(),
                            [&](const TokenPair& p) { return p.refresh_token == refresh; });
  return found == tokens.pairs.rend() ? nullptr : &*found;
}

void remember(SessionTokens& tokens, TokenPair pair) {
  tokens.pairs.push_back(std::move(pair));
  if (tokens.pairs.size() > kKeptPairs) tokens.pairs.erase(tokens.pairs.begin());
}

// Under session_generation, so that an ending session never leaves half of
// a stored one behind. A sign-in moves the session on: work noted before it
// no longer matches.
void store_locked(SessionState& state, std::uint64_t& generation, const std::string& token,
                  const std::optional<std::string>& email, CredentialSource source) {
  if (source == CredentialSource::kSignIn) {
    ++generation;
    state.session_tokens.with([&](SessionTokens& tokens) { tokens.signed_in_at = generation; });
  }
  state.auth_token.set(token);
  if (email) state.user_email.set(*email);
}

// Why work noted at `started` no longer matches the session.
NotKept why_changed(SessionState& state, std::uint64_t started) {
  return state.session_tokens.copy().signed_in_at > started ? NotKept::kSignedInSince
                                                            : NotKept::kSessionEnded;
}

void end_locked(SessionState& state, std::uint64_t& generation) {
  ++generation;
  // Earlier sessions' tokens go too: a cleared session leaves no credential.
  state.session_tokens.with([](SessionTokens& tokens) {
    tokens.pairs.clear();
    tokens.unpaired_may_renew = true;
  });
  state.auth_token.set(std::nullopt);
  state.user_email.set(std::nullopt);
}

}  // namespace

std::uint64_t session_started(SessionState& state) {
  return state.session_generation.copy();
}

std::expected<void, NotKept> store_sign_in(SessionState& state, std::uint64_t started,
                                           const std::string& access_token,
                                           const std::optional<std::string>& refresh_token,
                                           const std::optional<std::string>& email) {
  return state.session_generation.with(
      [&](std::uint64_t& generation) -> std::expected<void, NotKept> {
        if (generation != started) return std::unexpected(why_changed(state, started));
        state.session_tokens.with([&](SessionTokens& tokens) {
          if (refresh_token) remember(tokens, {access_token, *refresh_token});
          tokens.unpaired_may_renew = refresh_token.has_value();
        });
        store_locked(state, generation, access_token, email, CredentialSource::kSignIn);
        return {};
      });
}

std::expected<void, NotKept> store_renewal(SessionState& state, std::uint64_t started,
                                           const std::string& renewed, const TokenPair& reply) {
  return state.session_generation.with([&](std::uint64_t& generation)
                                           -> std::expected<void, NotKept> {
    if (generation != started) return std::unexpected(why_changed(state, started));
    auto current = state.auth_token.copy();
    if (!current) return std::unexpected(NotKept::kSessionEnded);
    bool renews_session = state.session_tokens.with([&](SessionTokens& tokens) {
      const TokenPair* paired = pair_with_access(tokens, *current);
      if (paired ? paired->refresh_token != renewed : !tokens.unpaired_may_renew) return false;
      // The renewed pair takes the place of the one it renewed.
      std::erase_if(tokens.pairs, [&](const TokenPair& p) { return p.access_token == *current; });
      remember(tokens, reply);
      return true;
    });
    if (!renews_session) return std::unexpected(NotKept::kNotTheSessions);
    store_locked(state, generation, reply.access_token, std::nullopt, CredentialSource::kRenewal);
    return {};
  });
}

void store_credential(SessionState& state, const std::string& token, const std::string& email,
                      CredentialSource source) {
  state.session_generation.with([&](std::uint64_t& generation) {
    // An API key has no refresh token; the page's own credential has one
    // that the page keeps.
    state.session_tokens.with([&](SessionTokens& tokens) {
      tokens.unpaired_may_renew = source == CredentialSource::kRenewal;
    });
    store_locked(state, generation, token, email, source);
  });
}

LogoutPlan plan_logout(SessionState& state, const std::string& refresh_token) {
  return state.session_generation.with([&](std::uint64_t& generation) {
    LogoutPlan plan;
    plan.started = generation;
    auto current = state.auth_token.copy();
    plan.credential = current;
    state.session_tokens.with([&](SessionTokens& tokens) {
      if (const TokenPair* pair = pair_with_refresh(tokens, refresh_token)) {
        plan.bearer = pair->access_token;
        plan.ends_stored_session = current == pair->access_token;
        return;
      }
      // No session: the sign-out's success still empties the e-mail and the
      // unread count.
      if (!current) {
        plan.ends_stored_session = true;
        return;
      }
      // The stored credential's refresh token is another one, or it has
      // none: this sign-out is not for it.
      if (pair_with_access(tokens, *current) || !tokens.unpaired_may_renew) return;
      plan.bearer = current;
      plan.ends_stored_session = true;
    });
    return plan;
  });
}

void end_logged_out_session(SessionState& state, const LogoutPlan& plan) {
  if (!plan.ends_stored_session) return;
  bool ended = state.session_generation.with([&](std::uint64_t& generation) {
    if (generation != plan.started || state.auth_token.copy() != plan.credential) return false;
    end_locked(state, generation);
    return true;
  });
  if (ended) state.agent_unread.set(0);
}

void end_session(SessionState& state) {
  state.session_generation.with([&](std::uint64_t& generation) { end_locked(state, generation); });
  state.agent_unread.set(0);
}

}  // namespace qv
