import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { isBareModifier, isSuperKey, keyLabel, shortcutFromEvent, shortcutParts } from "../keys";

export interface HotkeyButtonProps {
  value: string;
  onChange: (value: string) => void;
  allowClear?: boolean;
  emptyLabel?: string;
}

// The keys whose press clicks a focused button.
const CLICKING_KEYS = new Set(["Enter", "NumpadEnter", "Space"]);

export function HotkeyButton({
  value,
  onChange,
  allowClear = false,
  emptyLabel = "Set shortcut",
}: HotkeyButtonProps) {
  const [recording, setRecording] = useState(false);
  const onChangeRef = useRef(onChange);
  onChangeRef.current = onChange;
  // Keys as this window sees them, for as long as the recorder is on the page (so a key held
  // before the click counts): whether the Windows key is down, from its own key-down and key-up
  // (WebKitGTK never sets `metaKey`); the keys that are down; whether the key-down being handled
  // is the auto-repeat of a key already down (WebKitGTK does not always say so itself).
  const superHeld = useRef(false);
  const down = useRef(new Set<string>());
  const repeat = useRef(false);
  // The key that ended the last recording, until it is released, when it is one that clicks a
  // focused button: its auto-repeat would otherwise start recording again.
  const endingKey = useRef<string | null>(null);

  useLayoutEffect(() => {
    const swallow = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopPropagation();
    };
    // Registered when the recorder appears, so these run before the recording listener below.
    const onKeyDown = (event: KeyboardEvent) => {
      repeat.current = event.repeat || down.current.has(event.code);
      down.current.add(event.code);
      if (isSuperKey(event)) superHeld.current = true;
      if (event.code === endingKey.current) swallow(event);
    };
    const onKeyPress = (event: KeyboardEvent) => {
      if (event.code === endingKey.current) swallow(event);
    };
    const onKeyUp = (event: KeyboardEvent) => {
      down.current.delete(event.code);
      if (isSuperKey(event)) superHeld.current = false;
      if (event.code === endingKey.current) {
        endingKey.current = null;
        swallow(event);
      }
    };
    // Keys released while another window has the focus send no key-up here.
    const onBlur = () => {
      superHeld.current = false;
      down.current.clear();
      endingKey.current = null;
    };
    window.addEventListener("keydown", onKeyDown, true);
    window.addEventListener("keypress", onKeyPress, true);
    window.addEventListener("keyup", onKeyUp, true);
    window.addEventListener("blur", onBlur);
    return () => {
      window.removeEventListener("keydown", onKeyDown, true);
      window.removeEventListener("keypress", onKeyPress, true);
      window.removeEventListener("keyup", onKeyUp, true);
      window.removeEventListener("blur", onBlur);
    };
  }, []);

  // A layout effect, so the listener is in place before the next key can arrive (a plain
  // effect runs a frame later and loses the first key in WebKit).
  useLayoutEffect(() => {
    if (!recording) return;
    const finish = (event: KeyboardEvent, shortcut: string | null) => {
      endingKey.current = CLICKING_KEYS.has(event.code) ? event.code : null;
      setRecording(false);
      if (shortcut !== null) onChangeRef.current(shortcut);
    };
    const onKeyDown = (event: KeyboardEvent) => {
      // Capture phase on the window: nothing on the page sees or acts on a key while recording.
      event.preventDefault();
      event.stopPropagation();
      // An auto-repeat is no new press (a held Enter that started recording, say).
      if (repeat.current) return;
      if (event.key === "Escape") return finish(event, null);
      if (allowClear && (event.key === "Backspace" || event.key === "Delete")) {
        return finish(event, "");
      }
      if (isBareModifier(event)) return;
      const shortcut = shortcutFromEvent(event, superHeld.current);
      if (shortcut === null) return;
      finish(event, shortcut);
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  }, [recording, allowClear]);

  const parts = shortcutParts(value);
  const classes = ["hotkey-button"];
  if (recording) classes.push("listening");
  if (value === "") classes.push("empty");

  let content;
  if (recording) content = <span class="listening-label">Press shortcut…</span>;
  else if (parts.length > 0) content = parts.map((part, index) => <kbd key={index}>{keyLabel(part)}</kbd>);
  else content = emptyLabel;

  return (
    <button
      type="button"
      class={classes.join(" ")}
      aria-label={`Change shortcut from ${value === "" ? "not set" : value}`}
      onClick={() => setRecording(true)}
    >
      {content}
    </button>
  );
}
