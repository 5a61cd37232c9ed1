// Long lists are drawn a part at a time: the first rows with the panel, the
// rest a frame at a time, so that no frame waits for a thousand rows.
import { sameAccount } from '../core/late-replies.js';
import { appendHtml, html } from '../core/markup.js';

export const rowsFirst = 20;
export const rowsPerFrame = 40;

// key -> the work still to do: { queue, frame, current }. A later drawing
// under the same key cancels the earlier one's work; a sign-out ends it.
const running = new Map();

// Appends up to `budget` waiting rows of `queue`; a container no longer in
// the page ends the work.
function appendFrom(queue, budget) {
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
}

// Appends, from the next frame on, the rows of each job in turn: a job is
// {container, items, render(item) -> SafeHtml}. A later call with the same
// key replaces the rows still waiting.
export function appendRowsLater(key, jobs) {
  cancelRowsLater(key);
  const current = sameAccount();
  const queue = jobs.filter((job) => job.container && job.items.length).map((job) => ({ ...job, items: job.items.slice() }));
  if (!queue.length) return;
  const work = { queue, frame: 0, current };
  const step = () => {
    if (!current()) {
      if (running.get(key) === work) running.delete(key);
      return;
    }
    appendFrom(queue, rowsPerFrame);
    if (queue.length) work.frame = requestAnimationFrame(step);
    else running.delete(key);
  };
  work.frame = requestAnimationFrame(step);
  running.set(key, work);
}

// Appends every row still waiting under `key` now.
export function finishRowsNow(key) {
  const work = running.get(key);
  if (!work) return;
  cancelRowsLater(key);
  if (work.current()) appendFrom(work.queue, Infinity);
}

function cancelRowsLater(key) {
  const work = running.get(key);
  if (!work) return;
  cancelAnimationFrame(work.frame);
  running.delete(key);
}
