import { options } from "preact";
import { afterEach, vi } from "vitest";
import { unmountAll } from "./harness";

// Run effects right after their render instead of after a painted frame, so that tests driven
// by fake timers see them without waiting for frames that never come.
options.requestAnimationFrame = (callback) => queueMicrotask(callback);

afterEach(() => {
  unmountAll();
  vi.useRealTimers();
  delete window.__desktop;
  window.localStorage.clear();
  document.body.innerHTML = "";
  window.history.replaceState(null, "", "/");
});
