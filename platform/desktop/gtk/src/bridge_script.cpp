/*
 * Scripts for the web view. The bridge script, in the top window only and only once, defines a
 * frozen, non-enumerable window.__desktop with invoke and listen. It captures dispatchEvent,
 * CustomEvent and JSON before page code can replace them. A call becomes a "__desktop-call" event
 * numbered by the bridge; the relay script forwards the text to the "desktop" message handler and
 * answers with a "__desktop-reply" under the same number, which settles the pending promise with
 * the envelope's value or error. listen registers with native code first and stores the handler
 * only after that succeeds. Unlisten removes the handler once, so a second call sends nothing.
 */
#include "bridge_script.hpp"

namespace desktop::gtk {

// Replies arrive as JSON text of an envelope {ok, value} or {ok: false, error}, so a rejection
// value reaches the page exactly as the native side gave it. Between the two worlds only texts
// travel ("{id}:{text}"), as the detail of events on the top document.
const std::string_view kBridgeScript = R"js((function () {
  "use strict";
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, "__desktop")) return;
  const doc = document;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const Custom = CustomEvent;
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const pending = new Map();
  const subscriptions = new Map();
  let nextCall = 1;
  let nextKey = 1;

  EventTarget.prototype.addEventListener.call(doc, "__desktop-reply", (event) => {
    const detail = event.detail;
    if (typeof detail !== "string") return;
    const colon = detail.indexOf(":");
    const id = Number(detail.slice(0, colon));
    const settle = pending.get(id);
    if (settle === undefined) return;
    pending.delete(id);
    settle(detail.slice(colon + 1));
  });

  function post(message) {
    return new Promise((resolve) => {
      const id = nextCall++;
      pending.set(id, resolve);
      dispatch.call(doc, new Custom("__desktop-call", { detail: id + ":" + message }));
    });
  }

  async function invoke(command, args) {
    const message = stringify({ command: String(command), args: args === undefined ? {} : args });
    const envelope = parse(await post(message));
    if (envelope.ok) return envelope.value;
    throw envelope.error;
  }

  async function listen(event, handler) {
    const name = String(event);
    const id = await invoke("plugin:event|listen", { event: name });
    const key = nextKey++;
    subscriptions.set(key, { event: name, handler });
    return async function unlisten() {
      if (!subscriptions.delete(key)) return;
      await invoke("plugin:event|unlisten", { event: name, id });
    };
  }

  function receive(event, payload) {
    for (const subscription of Array.from(subscriptions.values())) {
      if (subscription.event !== event) continue;
      try {
        subscription.handler(payload);
      } catch (error) {
        console.error(error);
      }
    }
  }

  const bridge = { invoke, listen };
  Object.defineProperty(bridge, "__receive", { value: receive });
  Object.freeze(bridge);
  Object.defineProperty(window, "__desktop", { value: bridge, enumerable: false });
})();
)js";

// Ignores details with no number before the colon. A rejected postMessage becomes an {ok: false,
// error} envelope, so the bridge gets the same envelope form as for a native error.
const std::string_view kRelayScript = R"js((function () {
  "use strict";
  if (window.top !== window) return;
  const channel = window.webkit.messageHandlers.desktop;
  document.addEventListener("__desktop-call", (event) => {
    const detail = event.detail;
    if (typeof detail !== "string") return;
    const colon = detail.indexOf(":");
    if (colon <= 0) return;
    const id = detail.slice(0, colon);
    const answer = (text) =>
      document.dispatchEvent(new CustomEvent("__desktop-reply", { detail: id + ":" + text }));
    channel.postMessage(detail.slice(colon + 1)).then(answer, (error) =>
      answer(JSON.stringify({ ok: false, error: String(error && error.message ? error.message : error) })));
  });
})();
)js";

// Runs with event and payload in scope. The payload arrives as JSON text and is parsed before
// being handed to each matching handler. A handler that throws is logged and does not stop the
// others.
const std::string_view kReceiveFunctionBody =
    "window.__desktop.__receive(event, JSON.parse(payload));";

}  // namespace desktop::gtk
