// A stand-in for the shell's bridge: records every command call and answers
// it with what `answer` gives for it (a value, or a promise).
export function recordingBridge(answer = () => null) {
  const calls = [];
  window.quorvaneShell = {
    invoke: (name, args) => {
      calls.push({ name, args });
      return Promise.resolve(answer(name, args, calls));
    },
    listen: () => Promise.resolve(() => {}),
  };
  return calls;
}

// A promise whose settling the test decides: a reply held back.
export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
