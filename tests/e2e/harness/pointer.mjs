// Real pointer input in the application's window: the X server's own mouse,
// moved by xdotool on the test display, so the page sees the events a user's
// mouse gives (mouse and pointer events, with their real coordinates, and
// clicks that count as the user's gesture, as the clipboard asks).
import { animationsDone } from './screens.mjs';
import { waitUntil } from './wait.mjs';
import { APP_TITLE, windowsTitled, xdotool } from './window.mjs';

// The page's viewport origin on the screen: the window's client area.
async function viewportOrigin(world) {
  const [window] = await windowsTitled(world, APP_TITLE);
  if (!window) throw new Error('the application window is not on the screen');
  return window;
}

// The centre of the element at `css`, or a point given as fractions of its
// box ({ fx, fy }), in viewport coordinates.
export async function pointIn(driver, css, { fx = 0.5, fy = 0.5 } = {}) {
  const point = await driver.executeScript(
    `const el = document.querySelector(arguments[0]);
     if (!el) return null;
     el.scrollIntoView({ block: 'nearest' });
     const r = el.getBoundingClientRect();
     return { x: Math.round(r.left + r.width * arguments[1]), y: Math.round(r.top + r.height * arguments[2]) };`,
    css,
    fx,
    fy,
  );
  if (!point) throw new Error(`nothing at ${css}`);
  return point;
}

const frame = (driver) =>
  driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');

// Presses at `from`, moves in small steps to `to` (viewport points) and
// releases there, as a hand does: the page has time to follow every step.
// `until`: a script returning true once the page shows what the drag is
// for (a drag list may follow the pointer on a timer of its own); the
// button is released only then.
export async function drag(world, driver, from, to, { steps = 12, until } = {}) {
  const origin = await viewportOrigin(world);
  const screen = (p) => [String(origin.x + p.x), String(origin.y + p.y)];
  await xdotool(world, ['mousemove', ...screen(from)]);
  await frame(driver);
  await xdotool(world, ['mousedown', '1']);
  await frame(driver);
  for (let i = 1; i <= steps; i += 1) {
    const p = { x: from.x + ((to.x - from.x) * i) / steps, y: from.y + ((to.y - from.y) * i) / steps };
    await xdotool(world, ['mousemove', ...screen({ x: Math.round(p.x), y: Math.round(p.y) })]);
    await frame(driver);
  }
  // A last small move on the spot lets the list settle the drop slot.
  await xdotool(world, ['mousemove', ...screen({ x: to.x, y: to.y + 1 })]);
  await frame(driver);
  if (until) {
    try {
      await waitUntil(() => driver.executeScript(until), `the drag reaching its aim (${until})`, 10_000);
    } catch (error) {
      await xdotool(world, ['mouseup', '1']);
      throw error;
    }
  }
  await xdotool(world, ['mouseup', '1']);
  await frame(driver);
}

// A real click (press and release of the X server's mouse) on the element
// at `css`, at its centre or at the fractions { fx, fy } of its box, aimed
// once the overlays that slide in stand still.
export async function clickAt(world, driver, css, where = {}) {
  await animationsDone(driver);
  const origin = await viewportOrigin(world);
  const p = await pointIn(driver, css, where);
  await xdotool(world, ['mousemove', String(origin.x + p.x), String(origin.y + p.y), 'click', '1']);
}
