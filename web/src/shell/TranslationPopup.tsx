import { useEffect, useState } from "preact/hooks";
import { isDesktopShell, listen, unsubscribeAll } from "../desktop";

/** The popup window's view: the last spoken translation. */
export function TranslationPopup() {
  const [text, setText] = useState("");

  useEffect(() => {
    if (!isDesktopShell()) return;
    const subscription = listen<unknown>("voice-translation-popup", (payload) => setText(String(payload)));
    return () => void unsubscribeAll([subscription]);
  }, []);

  return (
    <main class="translation-popup" aria-live="polite">
      <img src="/logo.png" alt="" />
      <p>{text}</p>
    </main>
  );
}
