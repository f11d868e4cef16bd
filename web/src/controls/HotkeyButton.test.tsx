import { describe, expect, it, vi } from "vitest";
import { mount, settle } from "../test/harness";
import { HotkeyButton } from "./HotkeyButton";

interface Press {
  code: string;
  key: string;
  ctrl?: boolean;
  alt?: boolean;
  shift?: boolean;
  meta?: boolean;
  repeat?: boolean;
  type?: "keydown" | "keypress" | "keyup";
}

function press(
  { code, key, ctrl, alt, shift, meta, repeat, type = "keydown" }: Press,
  target: EventTarget = document.body,
) {
  const event = new KeyboardEvent(type, {
    code,
    key,
    ctrlKey: !!ctrl,
    altKey: !!alt,
    shiftKey: !!shift,
    metaKey: !!meta,
    repeat: !!repeat,
    bubbles: true,
    cancelable: true,
  });
  target.dispatchEvent(event);
  return event;
}

async function recorder(props: { value?: string; allowClear?: boolean; emptyLabel?: string } = {}) {
  const onChange = vi.fn();
  const { container, unmount } = mount(
    <HotkeyButton
      value={props.value ?? "Ctrl+Shift+G"}
      onChange={onChange}
      allowClear={props.allowClear}
      emptyLabel={props.emptyLabel}
    />,
  );
  const button = container.querySelector("button")!;
  button.click();
  await settle();
  return { onChange, button, unmount };
}

const shiftDown = { code: "ShiftLeft", key: "Shift", shift: true };
const ctrlDown = { code: "ControlLeft", key: "Control", ctrl: true };
const metaDown = { code: "MetaLeft", key: "Meta", meta: true };
// WebKitGTK under the usual X key map: the Windows key is "Super" on "OSLeft", and no event
// carries `metaKey`.
const superDown = { code: "OSLeft", key: "Super" };
const superUp: Press = { ...superDown, type: "keyup" };
const up = (p: Press): Press => ({ ...p, type: "keyup" });

describe("HotkeyButton recording", () => {
  it.each<[string, Press[], string | null]>([
    ["Shift then G", [shiftDown, { code: "KeyG", key: "G", shift: true }], "Shift+G"],
    [
      "every modifier in any order with F5",
      [
        metaDown,
        { ...shiftDown, meta: true },
        { code: "AltLeft", key: "Alt", meta: true, shift: true, alt: true },
        { code: "F5", key: "F5", ctrl: true, alt: true, shift: true, meta: true },
      ],
      "Ctrl+Alt+Shift+Cmd+F5",
    ],
    ["Shift with the digit 1", [{ code: "Digit1", key: "!", shift: true }], "Shift+1"],
    ["the key marked A on a French keyboard", [{ code: "KeyQ", key: "a" }], "Q"],
    [
      "a keypad digit, then the main row's",
      [
        { code: "Numpad1", key: "1" },
        { code: "Digit1", key: "1" },
      ],
      "1",
    ],
    [
      "WebKitGTK's Super with Shift and F5",
      [superDown, shiftDown, { code: "F5", key: "F5", shift: true }],
      "Shift+Cmd+F5",
    ],
    [
      "WebKitGTK's right Super with F7",
      [
        { code: "OSRight", key: "Super" },
        { code: "F7", key: "F7" },
      ],
      "Cmd+F7",
    ],
    [
      "every modifier in WebKitGTK's way, Super first",
      [
        superDown,
        { code: "AltLeft", key: "Alt", alt: true },
        { ...ctrlDown, alt: true },
        { ...shiftDown, alt: true, ctrl: true },
        { code: "KeyK", key: "K", ctrl: true, alt: true, shift: true },
      ],
      "Ctrl+Alt+Shift+Cmd+K",
    ],
    ["Super pressed and released before F7", [superDown, superUp, { code: "F7", key: "F7" }], "F7"],
    ["modifiers alone", [ctrlDown, shiftDown, metaDown, superDown], null],
    ["Backspace without clearing", [{ code: "Backspace", key: "Backspace" }], null],
    [
      "Delete without clearing, then Ctrl+Space",
      [
        { code: "Delete", key: "Delete" },
        { code: "Space", key: " ", ctrl: true },
      ],
      "Ctrl+Space",
    ],
    [
      "a key without a name",
      [
        { code: "CapsLock", key: "CapsLock" },
        { code: "IntlBackslash", key: "<" },
      ],
      null,
    ],
  ])("%s", async (_, presses, expected) => {
    const { onChange, button } = await recorder();
    for (const p of presses) press(p);
    await settle();
    if (expected === null) {
      expect(onChange).not.toHaveBeenCalled();
      expect(button.textContent).toBe("Press shortcut…");
      expect(button.classList.contains("listening")).toBe(true);
    } else {
      expect(onChange.mock.calls).toEqual([[expected]]);
      expect(button.classList.contains("listening")).toBe(false);
    }
  });

  it("counts a Windows key held before recording started, until the window loses the focus", async () => {
    const onChange = vi.fn();
    const { container } = mount(<HotkeyButton value="F8" onChange={onChange} />);
    const button = container.querySelector("button")!;
    press(superDown);
    button.click();
    await settle();
    press({ code: "F7", key: "F7" });
    await settle();
    expect(onChange.mock.calls).toEqual([["Cmd+F7"]]);

    window.dispatchEvent(new Event("blur"));
    button.click();
    await settle();
    press({ code: "F7", key: "F7" });
    await settle();
    expect(onChange.mock.calls).toEqual([["Cmd+F7"], ["F7"]]);
  });

  it("leaves recording on Escape with the value unchanged", async () => {
    const { onChange, button } = await recorder();
    press(ctrlDown);
    press({ code: "Escape", key: "Escape", ctrl: true });
    await settle();
    expect(onChange).not.toHaveBeenCalled();
    expect(button.classList.contains("listening")).toBe(false);
    // Nothing is recorded once recording has ended.
    press({ code: "KeyA", key: "a" });
    await settle();
    expect(onChange).not.toHaveBeenCalled();
  });

  it.each(["Backspace", "Delete"])("clears with %s where clearing is allowed", async (key) => {
    const { onChange, button } = await recorder({ allowClear: true, value: "F8" });
    press({ code: key, key });
    await settle();
    expect(onChange.mock.calls).toEqual([[""]]);
    expect(button.classList.contains("listening")).toBe(false);
  });

  it("keeps every key press from the page while recording", async () => {
    const seen = vi.fn();
    document.addEventListener("keydown", seen);
    const input = document.createElement("input");
    document.body.appendChild(input);
    input.addEventListener("keydown", seen);
    await recorder();
    for (const key of [{ code: "Numpad4", key: "4" }, shiftDown, { code: "KeyA", key: "A", shift: true }]) {
      const event = press(key, input);
      expect(event.defaultPrevented).toBe(true);
    }
    expect(seen).not.toHaveBeenCalled();
    await settle();
    // Once recording has ended, keys reach the page again.
    const after = press({ code: "KeyB", key: "b" }, input);
    expect(after.defaultPrevented).toBe(false);
    expect(seen).toHaveBeenCalledTimes(2);
    document.removeEventListener("keydown", seen);
  });

  it("lets two recorders each take the next shortcut", async () => {
    const first = await recorder();
    const second = await recorder();
    press({ code: "KeyK", key: "k", alt: true });
    await settle();
    expect(first.onChange.mock.calls).toEqual([["Alt+K"]]);
    expect(second.onChange.mock.calls).toEqual([["Alt+K"]]);
  });

  it("removes its listener when it disappears while recording", async () => {
    const { onChange, unmount } = await recorder();
    unmount();
    const event = press({ code: "KeyA", key: "a" });
    expect(event.defaultPrevented).toBe(false);
    expect(onChange).not.toHaveBeenCalled();
  });

  it("ignores a click while recording", async () => {
    const { onChange, button } = await recorder();
    button.click();
    await settle();
    expect(button.textContent).toBe("Press shortcut…");
    press({ code: "KeyJ", key: "j" });
    await settle();
    expect(onChange.mock.calls).toEqual([["J"]]);
  });
});

describe("HotkeyButton and a held key", () => {
  const space = { code: "Space", key: " " };
  const enter = { code: "Enter", key: "Enter" };

  // WebKitGTK may leave `repeat` unset on an auto-repeat: a second key-down without a key-up
  // is one all the same.
  it.each([
    ["Space, repeats flagged", space, true],
    ["Space, repeats not flagged", space, false],
    ["Enter, repeats flagged", enter, true],
  ])("%s: recorded once, and its repeats cannot click the button", async (_, key, flagged) => {
    const { onChange, button } = await recorder();
    press(key);
    await settle();
    const repeats = [1, 2, 3].map(() => press({ ...key, repeat: flagged }));
    const keypress = press({ ...key, repeat: flagged, type: "keypress" });
    const release = press(up(key));
    await settle();
    expect(onChange.mock.calls).toEqual([[key.code]]);
    expect(button.classList.contains("listening")).toBe(false);
    // Their default action is what would click the focused button.
    for (const event of [...repeats, keypress, release]) expect(event.defaultPrevented).toBe(true);
    // Once released, the key acts as usual again, and so do other keys meanwhile.
    expect(press(key).defaultPrevented).toBe(false);
  });

  it("leaves other keys alone while the recorded one is held", async () => {
    await recorder();
    press(space);
    await settle();
    expect(press({ code: "ArrowDown", key: "ArrowDown" }).defaultPrevented).toBe(false);
  });

  it("does not record the repeats of the key held while recording starts again", async () => {
    const { onChange, button } = await recorder();
    press(space);
    await settle();
    button.click(); // a click of the pointer while Space is still down
    await settle();
    press({ ...space, repeat: true });
    press(space);
    await settle();
    expect(onChange.mock.calls).toEqual([["Space"]]);
    expect(button.classList.contains("listening")).toBe(true);
    press(up(space));
    press({ code: "KeyJ", key: "j" });
    await settle();
    expect(onChange.mock.calls).toEqual([["Space"], ["J"]]);
  });

  it("does not record the repeats of the Enter that started recording", async () => {
    const onChange = vi.fn();
    const { container } = mount(<HotkeyButton value="F8" onChange={onChange} />);
    const button = container.querySelector("button")!;
    press(enter, button);
    button.click(); // what the engine does for Enter on a focused button
    await settle();
    press({ ...enter, repeat: true });
    press(up(enter));
    await settle();
    expect(onChange).not.toHaveBeenCalled();
    expect(button.classList.contains("listening")).toBe(true);
    press(enter);
    await settle();
    expect(onChange.mock.calls).toEqual([["Enter"]]);
  });
});

describe("HotkeyButton display", () => {
  it.each([
    ["Ctrl+Shift+G", ["CTRL", "⇧", "G"], "Change shortcut from Ctrl+Shift+G"],
    ["Cmd+ArrowUp", ["⌘", "↑"], "Change shortcut from Cmd+ArrowUp"],
    ["Alt+PageUp", ["ALT", "PageUp"], "Change shortcut from Alt+PageUp"],
  ])("shows %s as keycaps", (value, caps, label) => {
    const { container } = mount(<HotkeyButton value={value} onChange={() => {}} />);
    const button = container.querySelector("button")!;
    expect([...button.querySelectorAll("kbd")].map((k) => k.textContent)).toEqual(caps);
    expect(button.getAttribute("aria-label")).toBe(label);
    expect(button.getAttribute("type")).toBe("button");
    expect(button.className).toBe("hotkey-button");
  });

  it.each([
    [undefined, "Set shortcut"],
    ["Not set", "Not set"],
  ])("shows the empty label %s for an empty value", (emptyLabel, text) => {
    const { container } = mount(<HotkeyButton value="" onChange={() => {}} emptyLabel={emptyLabel} />);
    const button = container.querySelector("button")!;
    expect(button.textContent).toBe(text);
    expect(button.className).toBe("hotkey-button empty");
    expect(button.getAttribute("aria-label")).toBe("Change shortcut from not set");
  });
});
