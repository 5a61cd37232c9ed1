// Child processes of a test run. Every process started here is tracked and
// ended when the run ends, whether the tests passed, failed or were killed.
import { spawn } from 'node:child_process';

const running = new Set();

function killGroup(child, signal) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  try {
    process.kill(-child.pid, signal);
  } catch {
    try {
      child.kill(signal);
    } catch {
      // already gone
    }
  }
}

for (const [signal, number] of [['SIGINT', 2], ['SIGTERM', 15], ['SIGHUP', 1]]) {
  process.once(signal, () => {
    stopAllNow();
    process.exit(128 + number);
  });
}
process.once('exit', stopAllNow);

// Synchronous last resort: no time is left for a graceful stop.
export function stopAllNow() {
  for (const child of running) killGroup(child, 'SIGKILL');
  running.clear();
}

// Starts a program in its own process group, keeping what it prints so that
// callers can wait for a line and failures can show the output.
export function start(command, args, options = {}) {
  const child = spawn(command, args, {
    detached: true,
    stdio: [options.stdin ?? 'ignore', 'pipe', 'pipe'],
    env: options.env ?? process.env,
    cwd: options.cwd,
  });
  child.output = '';
  child.stdoutText = '';
  const keep = (chunk, toStdout) => {
    const text = chunk.toString();
    child.output += text;
    if (toStdout) child.stdoutText += text;
    child.emit('output');
  };
  child.stdout.on('data', (c) => keep(c, true));
  child.stderr.on('data', (c) => keep(c, false));
  child.name = options.name ?? command;
  child.exited = new Promise((resolve) => {
    child.once('exit', (code, signal) => {
      running.delete(child);
      resolve({ code, signal });
    });
    // A program that cannot be started never exits: count it as ended.
    child.on('error', (error) => {
      child.output += `\n${error.message}`;
      if (child.pid === undefined) {
        running.delete(child);
        child.emit('exit', null, null);
      } else {
        child.emit('output');
      }
    });
  });
  running.add(child);
  return child;
}

// Resolves with the first match of `pattern` in the child's output.
export function waitForOutput(child, pattern, timeoutMs, what = String(pattern)) {
  return new Promise((resolve, reject) => {
    const check = () => {
      const match = child.output.match(pattern);
      if (match) {
        finish();
        resolve(match);
      }
    };
    const timer = setTimeout(() => {
      finish();
      reject(new Error(`${child.name}: no ${what} within ${timeoutMs} ms; output:\n${child.output}`));
    }, timeoutMs);
    const gone = () => {
      finish();
      reject(new Error(`${child.name} exited before ${what}; output:\n${child.output}`));
    };
    const finish = () => {
      clearTimeout(timer);
      child.off('output', check);
      child.off('exit', gone);
    };
    child.on('output', check);
    child.once('exit', gone);
    check();
  });
}

// Resolves with {code, signal} once the child has exited, or rejects.
export async function waitForExit(child, timeoutMs) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(
      () => reject(new Error(`${child.name} still running after ${timeoutMs} ms; output:\n${child.output}`)),
      timeoutMs,
    );
  });
  try {
    return await Promise.race([child.exited, timeout]);
  } finally {
    clearTimeout(timer);
  }
}

// Asks politely, then insists.
export async function stop(child, graceMs = 3000) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  killGroup(child, 'SIGTERM');
  try {
    await waitForExit(child, graceMs);
  } catch {
    killGroup(child, 'SIGKILL');
    await child.exited;
  }
}
