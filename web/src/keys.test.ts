import { describe, expect, it } from "vitest";
import { keyLabel, keyNameFromEvent, shortcutParts } from "./keys";

describe("keyNameFromEvent", () => {
  it.each([
    ["KeyA", "A"],
    ["KeyZ", "Z"],
    ["KeyQ", "Q"],
    ["Digit0", "0"],
    ["Digit1", "1"],
    ["Digit9", "9"],
    ["F1", "F1"],
    ["F12", "F12"],
    ["F19", "F19"],
    ["F24", "F24"],
    ["Enter", "Enter"],
    ["Tab", "Tab"],
    ["Space", "Space"],
    ["ArrowUp", "ArrowUp"],
    ["ArrowDown", "ArrowDown"],
    ["ArrowLeft", "ArrowLeft"],
    ["ArrowRight", "ArrowRight"],
    ["Home", "Home"],
    ["End", "End"],
    ["PageUp", "PageUp"],
    ["PageDown", "PageDown"],
    ["Insert", "Insert"],
    ["Backquote", "`"],
    ["Minus", "-"],
    ["Equal", "="],
    ["BracketLeft", "["],
    ["BracketRight", "]"],
    ["Backslash", "\\"],
    ["Semicolon", ";"],
    ["Quote", "'"],
    ["Comma", ","],
    ["Period", "."],
    ["Slash", "/"],
  ])("%s writes %s", (code, name) => {
    expect(keyNameFromEvent({ code })).toBe(name);
  });

  it.each([
    "Numpad1",
    "NumpadEnter",
    "NumpadAdd",
    "Backspace",
    "Delete",
    "CapsLock",
    "PrintScreen",
    "Pause",
    "ScrollLock",
    "MediaPlayPause",
    "BrowserBack",
    "IntlBackslash",
    "F0",
    "F25",
    "F100",
    "ShiftLeft",
    "ControlRight",
    "MetaLeft",
    "Keya",
    "KeyAB",
    "Digit10",
    "Escape",
    "",
    "toString",
    "constructor",
  ])("%s has no name", (code) => {
    expect(keyNameFromEvent({ code })).toBeNull();
  });
});

describe("keyLabel", () => {
  it.each([
    ["Ctrl", "CTRL"],
    ["Alt", "ALT"],
    ["Shift", "⇧"],
    ["Cmd", "⌘"],
    ["ArrowUp", "↑"],
    ["ArrowDown", "↓"],
    ["ArrowLeft", "←"],
    ["ArrowRight", "→"],
    ["PageUp", "PageUp"],
    ["G", "G"],
    ["ctrl", "ctrl"],
    ["constructor", "constructor"],
  ])("%s is shown as %s", (part, label) => {
    expect(keyLabel(part)).toBe(label);
  });

  it.each([
    ["Ctrl+Shift+G", ["CTRL", "⇧", "G"]],
    ["Cmd+ArrowUp", ["⌘", "↑"]],
    ["Alt+PageUp", ["ALT", "PageUp"]],
    ["Ctrl++G", ["CTRL", "G"]],
    ["", []],
  ])("%s shows %j", (value, labels) => {
    expect(shortcutParts(value).map(keyLabel)).toEqual(labels);
  });
});
