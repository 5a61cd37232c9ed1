// Placeholder page: shows what the native side reports about itself, which
// also proves the bridge works end to end.
import './style.css';

const shell = window.quorvaneShell;

function show(id, text) {
  document.getElementById(id).textContent = text;
}

async function start() {
  if (!shell) {
    show('app-version', 'The desktop bridge is not available.');
    return;
  }
  try {
    const [name, info] = await Promise.all([
      shell.invoke('app.getName', {}),
      shell.invoke('get_app_info', {}),
    ]);
    show('app-name', name);
    document.title = name;
    show('app-version', `Version ${info.version}`);
    show('app-detail', `${info.platform} · ${info.arch} · ${info.base_url}`);
    document.body.dataset.ready = 'true';
  } catch (err) {
    show('app-version', `Could not read the application information: ${err}`);
  }
}

start();
