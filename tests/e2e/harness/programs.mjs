// Where the programs under test are. CTest passes the built ones; a run by
// hand from tests/e2e falls back to the default build folder.
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const build = process.env.QV_E2E_BUILD_DIR ?? path.join(root, 'build');

export const programs = {
  app: process.env.QV_E2E_APP ?? path.join(build, 'src/shell/quorvane-desktop'),
  serviceDouble: process.env.QV_E2E_SERVICE_DOUBLE ?? path.join(build, 'tests/qv-service-double'),
  webDriver: process.env.QV_E2E_WEBDRIVER ?? 'WebKitWebDriver',
  closeWindow: process.env.QV_E2E_CLOSE_WINDOW ?? path.join(build, 'tests/qv-e2e-close-window'),
  ownBusName: process.env.QV_E2E_OWN_BUS_NAME ?? path.join(build, 'tests/qv-e2e-own-bus-name'),
  trayHost: process.env.QV_E2E_TRAY_HOST ?? path.join(build, 'tests/qv-e2e-tray-host'),
  notifyHost: process.env.QV_E2E_NOTIFY_HOST ?? path.join(build, 'tests/qv-e2e-notify-host'),
  clipboardText: process.env.QV_E2E_CLIPBOARD_TEXT ?? path.join(build, 'tests/qv-e2e-clipboard-text'),
  dragSource: process.env.QV_E2E_DRAG_SOURCE ?? path.join(build, 'tests/qv-e2e-drag-source'),
  sessionManager: process.env.QV_E2E_SESSION_MANAGER ?? path.join(build, 'tests/qv-e2e-session-manager'),
  prompter: process.env.QV_E2E_PROMPTER ?? path.join(build, 'tests/qv-e2e-prompter'),
  // The test certificate authority and the TLS service double's certificate
  // (tests/tls/make_test_certs.sh), made by the build.
  testTls: process.env.QV_E2E_TLS_DIR ?? path.join(build, 'tests/tls'),
  // Runs the application trusting that authority alone (see the script).
  trustTestAuthority: path.join(root, 'tests/e2e/tools/trust_test_authority.sh'),
};
