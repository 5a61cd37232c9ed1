import { baseRoutes, click, launchSignedIn, startWorld, waitVisible, pressKeys } from '../harness/index.mjs';
import { clickAt } from '../harness/pointer.mjs';
const seed = JSON.parse(process.env.SEED);
const world = await startWorld({ routes: baseRoutes(), tasksBoard: seed });
const app = await launchSignedIn(world);
const d = app.driver;
try {
  await click(d, '.sidebar-item[data-panel="tasks"]');
  await waitVisible(d, '.task-card');
  await click(d, '.task-card[data-task-id="t-d"]');
  await waitVisible(d, '#tasks-modal-overlay .task-modal');
  await clickAt(world, d, '#tasks-copy-id-btn');
  await new Promise((r) => setTimeout(r, 500));
  console.log(await d.executeScript('return [document.querySelector("#tasks-copy-id-btn i").className, document.getElementById("tasks-copy-id-btn").title]'));
  await clickAt(world, d, '#tasks-comment-input');
  await pressKeys(world, 'ctrl+v');
  await new Promise((r) => setTimeout(r, 500));
  console.log('pasted', await d.executeScript('return document.getElementById("tasks-comment-input").value'));
} finally {
  await app.quit();
  await world.stop();
}
