// Key names of the shortcut recorder, taken from the physical key position (KeyboardEvent.code),
// so a shortcut does not depend on the keyboard layout or on the modifiers held.

const NAMED_CODES: Record<string, string> = {
  Enter: "Enter",
  Tab: "Tab",
  Space: "Space",
  ArrowUp: "ArrowUp",
  ArrowDown: "ArrowDown",
  ArrowLeft: "ArrowLeft",
  ArrowRight: "ArrowRight",
  Home: "Home",
  End: "End",
  PageUp: "PageUp",
  PageDown: "PageDown",
  Insert: "Insert",
  Backquote: "`",
  Minus: "-",
  Equal: "=",
  BracketLeft: "[",
  BracketRight: "]",
  Backslash: "\\",
  Semicolon: ";",
  Quote: "'",
  Comma: ",",
  Period: ".",
  Slash: "/",
};

/** The name written for the key of this event, or null for a key that cannot be recorded. */
export function keyNameFromEvent(event: Pick<KeyboardEvent, "code">): string | null {
  const code = event.code;
  if (Object.prototype.hasOwnProperty.call(NAMED_CODES, code)) return NAMED_CODES[code];
  let match = /^Key([A-Z])$/.exec(code);
  if (match) return match[1];
  match = /^Digit([0-9])$/.exec(code);
  if (match) return match[1];
  match = /^F([1-9]|1[0-9]|2[0-4])$/.exec(code);
  if (match) return code;
  return null;
}

const LABELS: Record<string, string> = {
  Ctrl: "CTRL",
  Alt: "ALT",
  Shift: "⇧",
  Cmd: "⌘",
  ArrowUp: "↑",
  ArrowDown: "↓",
  ArrowLeft: "←",
  ArrowRight: "→",
};

/** How one part of a stored shortcut is shown on its keycap. */
export function keyLabel(part: string): string {
  return Object.prototype.hasOwnProperty.call(LABELS, part) ? LABELS[part] : part;
}

/** The parts of a stored shortcut, empty parts dropped. */
export function shortcutParts(value: string): string[] {
  return value.split("+").filter((part) => part !== "");
}
