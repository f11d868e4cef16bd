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

const SUPER_CODES = new Set(["MetaLeft", "MetaRight", "OSLeft", "OSRight"]);
const SUPER_KEYS = new Set(["Meta", "OS", "Super"]);

/**
 * Whether the event is for the Windows (Super) key. Chromium reports it as "Meta" and sets
 * `metaKey`; WebKitGTK reports it as "Super" with the code "OSLeft"/"OSRight" and never sets
 * `metaKey`, so whether it is held is known only from its own key-down and key-up.
 */
export function isSuperKey(event: Pick<KeyboardEvent, "key" | "code">): boolean {
  return SUPER_CODES.has(event.code) || SUPER_KEYS.has(event.key);
}

/** A modifier pressed on its own: it never ends a shortcut. */
export function isBareModifier(event: Pick<KeyboardEvent, "key" | "code">): boolean {
  return event.key === "Control" || event.key === "Shift" || event.key === "Alt" || isSuperKey(event);
}

/**
 * The shortcut text for a key press: the held modifiers in a fixed order, then the key's name;
 * null for a key that cannot be recorded. `superHeld` says that the Windows key is down, for an
 * engine that does not set `metaKey`.
 */
export function shortcutFromEvent(
  event: Pick<KeyboardEvent, "code" | "ctrlKey" | "altKey" | "shiftKey" | "metaKey">,
  superHeld = false,
): string | null {
  const name = keyNameFromEvent(event);
  if (name === null) return null;
  const parts: string[] = [];
  if (event.ctrlKey) parts.push("Ctrl");
  if (event.altKey) parts.push("Alt");
  if (event.shiftKey) parts.push("Shift");
  if (event.metaKey || superHeld) parts.push("Cmd");
  parts.push(name);
  return parts.join("+");
}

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
