#!/bin/sh
# Starts $QV_E2E_TRUSTED_APP with the given arguments in a mount namespace of
# its own, in which the system's certificate folder holds the test authority
# alone ($QV_E2E_TRUST_DIR): the application then trusts the TLS service
# double through its built-in defaults, as it trusts the real service, and
# nothing outside this process tree sees the change. Needs root.
exec unshare --mount --propagation private sh -c \
  'mount --bind "$QV_E2E_TRUST_DIR" /etc/ssl/certs && exec "$QV_E2E_TRUSTED_APP" "$@"' sh "$@"
