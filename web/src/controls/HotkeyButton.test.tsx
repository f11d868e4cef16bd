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
}

function press({ code, key, ctrl, alt, shift, meta }: Press, target: EventTarget = document.body) {
  const event = new KeyboardEvent("keydown", {
    code,
    key,
    ctrlKey: !!ctrl,
    altKey: !!alt,
    shiftKey: !!shift,
    metaKey: !!meta,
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
    ["modifiers alone", [ctrlDown, shiftDown, metaDown], null],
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
