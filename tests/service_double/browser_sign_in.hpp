// A browser sign-in that a person (or a test) finishes by hand, for
// `make run` and the tests of its sample service. Every start opens a
// challenge of its own, so that each sign-in's link differs from the last
// one (the application takes each link once):
//   POST /app/auth/desktop/start     -> {ok, challenge_id, state, connect_url,
//                                        expires_at}: a new challenge id and
//                                        code; the state the request sent
//                                        (a new one when it sent none)
//   GET  /connect?challenge_id=ID    the challenge's connect page, showing the
//                                    sign-in link to hand to the application
//   POST /app/auth/desktop/exchange  {challenge_id, code}: the account's
//                                    exchange reply for an open challenge's
//                                    code, once; 400 otherwise
// Account document: {"exchange": {the body of a successful exchange reply}}.
// Routes set on the double for the same method and path afterwards replace
// these.
#pragma once

#include <nlohmann/json.hpp>

#include "service_double.hpp"

namespace qv::testing {

void serve_browser_sign_in(ServiceDouble& service, const nlohmann::json& account);

}  // namespace qv::testing
