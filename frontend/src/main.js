import { invoke } from './bridge.js';

const app = document.getElementById('app');

async function show() {
  try {
    const [name, version, edition] = await Promise.all([
      invoke('plugin:app|name'),
      invoke('plugin:app|version'),
      invoke('get_edition'),
    ]);
    app.textContent = `${name} ${version} (${edition})`;
  } catch (error) {
    app.textContent = String(error);
  }
}

show();
