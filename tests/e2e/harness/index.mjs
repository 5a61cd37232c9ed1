// The end-to-end harness: test files import everything from here.
//   world.mjs      the private desktop a test file runs in (display, bus,
//                  keyring, service double) and its profiles
//   app.mjs        the application launched under WebKitWebDriver
//   session.mjs    signed-in launches, and the set-up test files share: a
//                  world for the file, with or without a signed-in launch
//   routes.mjs     the service double's routes and recorded requests
//   wait.mjs       waitUntil, the one way to wait
//   screens.mjs    what the page shows, panels, its clicks, Confirm, screenshots
//   toasts.mjs     the toasts the page showed
//   page.mjs       calls through the page's bridge and its events
//   window.mjs     the X window, xdotool, keys
//   pointer.mjs    the display's real mouse: clicks and drags
//   desktop.mjs    file dialog, notification server, drag source, clipboard
//   keyring.mjs    the keyring's collection locked, its prompts answered;
//                  world.restartKeyring() in world.mjs
//   processes.mjs  child processes; proc.mjs: what /proc says of them
export { startWorld, makeProfile, openedUrls } from './world.mjs';
export { launchApp, runDirect } from './app.mjs';
export {
  launchSignedIn,
  signedInWorld,
  worldForFile,
  signInForLaterLaunches,
  waitForStartup,
  storeSession,
  reloadPage,
  SECOND_ACCOUNT_TOKEN,
  secondAccountRoutes,
  signInSecondAccount,
} from './session.mjs';
export {
  baseRoutes,
  addRoutes,
  releaseHeld,
  doubleRequests,
  waitForRequests,
  clearDoubleRequests,
  jsonBody,
  E2E_SESSION,
} from './routes.mjs';
export { waitUntil, WAIT_MS } from './wait.mjs';
export {
  screenshot,
  screenshotDir,
  waitVisible,
  waitHidden,
  waitForPage,
  isVisible,
  textOf,
  click,
  showPanel,
  showAppsGrid,
  markedPanel,
  pressConfirm,
  readQuestion,
  animationsDone,
} from './screens.mjs';
export { recordToasts, toasts, clearToasts, toastShownWhole, waitForToast } from './toasts.mjs';
export { invoke, recordEvents, recordedEvents, waitForEvents, named, pageTimersDue } from './page.mjs';
export { APP_TITLE, closeWindow, pressKeys, waitForWindow, windowGone, windowIconSizes, windowsTitled, xdotool } from './window.mjs';
export { clickAt, drag, pointIn } from './pointer.mjs';
export { answerFileDialog, clipboardText, dragFilesOnto, startNotificationHost, waitForClipboard } from './desktop.mjs';
export { agentsShown, chooseAgentAction } from './agents.mjs';
export { KEYRING_PASSWORD, keyringLocked, lockKeyring } from './keyring.mjs';
export { start, stop, waitForExit, waitForOutput } from './processes.mjs';
export { waitForProcessEnd } from './proc.mjs';
export { programs } from './programs.mjs';
export { startConnectProxy } from './connect_proxy.mjs';
export { startH2Origin } from './h2_origin.mjs';
export { localStorageHolds } from './web_storage.mjs';
