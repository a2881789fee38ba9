// The one road from the page to the native side. In the window the shell
// injects a message handler that answers each message; in a browser served by
// `merquelia-headless serve` the same envelope travels over HTTP. Either way the
// answer is {"ok": bool, "value": ...}: a resolved value, or the rejection,
// which stays the plain string the native side wrote.

function message(cmd, args) {
  if (args instanceof ArrayBuffer) args = new Uint8Array(args);
  if (args instanceof Uint8Array) return { cmd, bytes: Array.from(args) };
  return { cmd, args: args ?? {} };
}

async function send(body) {
  const handler = window.webkit?.messageHandlers?.merquelia;
  if (handler) return handler.postMessage(body);
  const response = await fetch('/ipc', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
    credentials: 'same-origin',
  });
  return response.text();
}

export async function invoke(cmd, args) {
  const envelope = JSON.parse(await send(message(cmd, args)));
  if (envelope.ok) return envelope.value;
  throw envelope.value;
}

// Events from the native side reach the handlers registered here; the shell
// calls window.__merqueliaEvent(handler, {event, id, payload}).
const handlers = new Map();
let nextHandler = 1;
window.__merqueliaEvent = (handler, event) => handlers.get(handler)?.(event);

// Answers the function that stops listening.
export async function listen(event, handler) {
  const id = nextHandler++;
  handlers.set(id, handler);
  const eventId = await invoke('plugin:event|listen', { event, handler: id });
  return () => {
    handlers.delete(id);
    return invoke('plugin:event|unlisten', { event, eventId });
  };
}
