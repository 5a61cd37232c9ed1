export { startWorld, makeProfile, openedUrls } from './world.mjs';
export { launchApp, runDirect, waitForExit, WAIT_MS } from './app.mjs';
export { invoke, recordEvents, recordedEvents, waitForEvents, named } from './page.mjs';
export { closeWindow, windowsTitled, pressKeys } from './window.mjs';
export { waitForProcessEnd } from './proc.mjs';
export { baseRoutes, addRoutes, doubleRequests, clearDoubleRequests, jsonBody, E2E_SESSION } from './routes.mjs';
export { screenshot, waitVisible, waitHidden, waitForPage, isVisible, textOf, click, screenshotDir } from './screens.mjs';
export { launchSignedIn, waitForStartup, storeSession, reloadPage } from './session.mjs';
