export { startWorld, makeProfile } from './world.mjs';
export { launchApp, runDirect, waitForExit, WAIT_MS } from './app.mjs';
export { invoke, recordEvents, recordedEvents, waitForEvents, named } from './page.mjs';
export { closeWindow, windowsTitled, windowIconSizes, pressKeys } from './window.mjs';
export { waitForProcessEnd } from './proc.mjs';
