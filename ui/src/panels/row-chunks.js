// Long lists are drawn a part at a time: the first rows with the panel, the
// rest a frame at a time, so that no frame waits for a thousand rows.
import { appendHtml, html } from '../core/markup.js';

export const rowsFirst = 20;
export const rowsPerFrame = 40;

const running = new Map();

// Appends, from the next frame on, the rows of each job in turn: a job is
// {container, items, render(item) -> SafeHtml}. A later call with the same
// key replaces the rows still waiting; a container no longer in the page
// ends the work.
export function appendRowsLater(key, jobs) {
  const token = {};
  running.set(key, token);
  const queue = jobs.filter((job) => job.container && job.items.length).map((job) => ({ ...job, items: job.items.slice() }));
  const step = () => {
    if (running.get(key) !== token) return;
    let budget = rowsPerFrame;
    while (budget > 0 && queue.length) {
      const job = queue[0];
      if (!job.container.isConnected) {
        queue.length = 0;
        break;
      }
      const part = job.items.splice(0, budget);
      appendHtml(job.container, html`${part.map(job.render)}`);
      budget -= part.length;
      if (!job.items.length) queue.shift();
    }
    if (queue.length) requestAnimationFrame(step);
    else running.delete(key);
  };
  if (queue.length) requestAnimationFrame(step);
  else running.delete(key);
}
