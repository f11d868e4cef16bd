import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { keyLabel, keyNameFromEvent, shortcutParts } from "../keys";

export interface HotkeyButtonProps {
  value: string;
  onChange: (value: string) => void;
  allowClear?: boolean;
  emptyLabel?: string;
}

const MODIFIER_KEYS = new Set(["Control", "Shift", "Alt", "Meta", "OS"]);

/** The shortcut text for a key press: held modifiers in a fixed order, then the key's name. */
export function shortcutFromEvent(event: KeyboardEvent): string | null {
  const name = keyNameFromEvent(event);
  if (name === null) return null;
  const parts: string[] = [];
  if (event.ctrlKey) parts.push("Ctrl");
  if (event.altKey) parts.push("Alt");
  if (event.shiftKey) parts.push("Shift");
  if (event.metaKey) parts.push("Cmd");
  parts.push(name);
  return parts.join("+");
}

export function HotkeyButton({
  value,
  onChange,
  allowClear = false,
  emptyLabel = "Set shortcut",
}: HotkeyButtonProps) {
  const [recording, setRecording] = useState(false);
  const onChangeRef = useRef(onChange);
  onChangeRef.current = onChange;

  // A layout effect, so the listener is in place before the next key can arrive (a plain
  // effect runs a frame later and loses the first key in WebKit).
  useLayoutEffect(() => {
    if (!recording) return;
    const onKeyDown = (event: KeyboardEvent) => {
      // Capture phase on the window: nothing on the page sees or acts on a key while recording.
      event.preventDefault();
      event.stopPropagation();
      if (event.key === "Escape") {
        setRecording(false);
        return;
      }
      if (allowClear && (event.key === "Backspace" || event.key === "Delete")) {
        setRecording(false);
        onChangeRef.current("");
        return;
      }
      if (MODIFIER_KEYS.has(event.key)) return;
      const shortcut = shortcutFromEvent(event);
      if (shortcut === null) return;
      setRecording(false);
      onChangeRef.current(shortcut);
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
