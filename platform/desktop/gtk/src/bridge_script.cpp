#include "bridge_script.hpp"

namespace desktop::gtk {

// Replies arrive as JSON text of an envelope {ok, value} or {ok: false, error}, so a rejection
// value reaches the page exactly as the native side gave it.
const std::string_view kBridgeScript = R"js((function () {
  "use strict";
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, "__desktop")) return;
  const channel = window.webkit.messageHandlers.desktop;
  const post = channel.postMessage.bind(channel);
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const subscriptions = new Map();
  let nextKey = 1;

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

const std::string_view kReceiveFunctionBody =
    "window.__desktop.__receive(event, JSON.parse(payload));";

}  // namespace desktop::gtk
