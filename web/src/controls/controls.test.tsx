import { describe, expect, it, vi } from "vitest";
import { mount, settle } from "../test/harness";
import { DeviceSelect } from "./DeviceSelect";
import { Field } from "./Field";
import { Icon, ICON_NAMES, type IconName } from "./Icon";
import { SettingsSection } from "./SettingsSection";
import { ShortcutCard } from "./ShortcutCard";
import { ToggleRow } from "./ToggleRow";

describe("DeviceSelect", () => {
  const devices = ["USB Microphone", "Headset"];

  it.each([
    ["with a default name", "Headset", "System default — Headset"],
    ["without a default name", null, "System default"],
  ])("lists the system default %s first, then each device", (_, defaultDevice, first) => {
    const { container } = mount(
      <DeviceSelect value="" devices={devices} defaultDevice={defaultDevice} onChange={() => {}} />,
    );
    const options = [...container.querySelectorAll("option")];
    expect(options.map((o) => [o.value, o.textContent])).toEqual([
      ["", first],
      ["USB Microphone", "USB Microphone"],
      ["Headset", "Headset"],
    ]);
  });

  it.each([
    ["a listed name", "Headset", "Headset"],
    ["a name that is not listed", "Gone Mic", ""],
    ["a name in another letter case", "headset", ""],
    ["the empty text", "", ""],
  ])("shows %s as %j", (_, value, shown) => {
    const { container } = mount(<DeviceSelect value={value} devices={devices} onChange={() => {}} />);
    expect(container.querySelector("select")!.value).toBe(shown);
  });

  it("before the list arrives has only the first option", () => {
    const { container } = mount(<DeviceSelect value="USB Microphone" devices={[]} onChange={() => {}} />);
    expect([...container.querySelectorAll("option")].map((o) => o.textContent)).toEqual(["System default"]);
  });

  it.each([
    ["a device", "Headset", "Headset"],
    ["the system default", "", ""],
  ])("reports the choice of %s and keeps showing its value", async (_, choice, reported) => {
    const onChange = vi.fn();
    const { container } = mount(
      <DeviceSelect value="USB Microphone" devices={devices} onChange={onChange} />,
    );
    const select = container.querySelector("select")!;
    select.value = choice;
    select.dispatchEvent(new Event("change", { bubbles: true }));
    await settle();
    expect(onChange.mock.calls).toEqual([[reported]]);
    expect(select.value).toBe("USB Microphone");
  });
});

describe("ToggleRow", () => {
  it.each([true, false])(
    "reports the flipped state of %s and shows only what it is given",
    async (checked) => {
      const onChange = vi.fn();
      const { container } = mount(
        <ToggleRow
          checked={checked}
          onChange={onChange}
          label="Monitor translated voice"
          description="Also play it."
        />,
      );
      const row = container.querySelector("label.toggle-row")!;
      const box = row.querySelector("input")!;
      expect(box.checked).toBe(checked);
      (row.querySelector("strong") as HTMLElement).click();
      await settle();
      expect(onChange.mock.calls).toEqual([[!checked]]);
      expect(box.checked).toBe(checked);
      expect(row.querySelector(".toggle")!.getAttribute("aria-hidden")).toBe("true");
    },
  );
});

describe("Icon", () => {
  it("draws on a 24-unit grid with round strokes, hidden from assistive technology", () => {
    const { container } = mount(<Icon name="mic" />);
    const svg = container.querySelector("svg")!;
    expect(svg.getAttribute("viewBox")).toBe("0 0 24 24");
    expect(svg.getAttribute("width")).toBe("20");
    expect(svg.getAttribute("height")).toBe("20");
    expect(svg.getAttribute("fill")).toBe("none");
    expect(svg.getAttribute("stroke")).toBe("currentColor");
    expect(svg.getAttribute("stroke-width")).toBe("1.8");
    expect(svg.getAttribute("stroke-linecap")).toBe("round");
    expect(svg.getAttribute("stroke-linejoin")).toBe("round");
    expect(svg.getAttribute("aria-hidden")).toBe("true");
  });

  it.each(ICON_NAMES)("has a drawing for %s", (name) => {
    const { container } = mount(<Icon name={name} size={16} />);
    expect(container.querySelector("svg")!.childElementCount).toBeGreaterThan(0);
    expect(container.querySelector("svg")!.getAttribute("width")).toBe("16");
  });

  it("has every name its users need", () => {
    expect([...ICON_NAMES].sort()).toEqual(
      [
        "settings",
        "mic",
        "chat",
        "wave",
        "key",
        "chevron",
        "down",
        "arrowDown",
        "spark",
        "flame",
        "warning",
        "close",
        "back",
        "game",
        "audio",
        "refresh",
        "eye",
        "eyeOff",
        "play",
        "pause",
        "check",
      ].sort(),
    );
  });

  it.each(["unknown", "toString", "__proto__"])("gives an empty frame for %s", (name) => {
    const { container } = mount(<Icon name={name as IconName} />);
    expect(container.querySelector("svg")!.childElementCount).toBe(0);
  });
});

describe("frames", () => {
  it("ShortcutCard holds its icon, texts and a recorder without clearing", () => {
    const { container } = mount(
      <ShortcutCard
        icon="mic"
        tint="cyan"
        title="Voice Hotkey"
        description="Hold it."
        value=""
        onChange={() => {}}
      />,
    );
    const card = container.querySelector("article")!;
    expect(card.className).toBe("shortcut-card cyan");
    expect(card.querySelector(".shortcut-card-copy .shortcut-icon svg")).not.toBeNull();
    expect(card.querySelector("h2")!.textContent).toBe("Voice Hotkey");
    expect(card.querySelector("p")!.textContent).toBe("Hold it.");
    expect(card.querySelector("button.hotkey-button")!.textContent).toBe("Set shortcut");
  });

  it.each([
    ["with", <button type="button">Refresh</button>, 1],
    ["without", undefined, 0],
  ])("SettingsSection %s an action", (_, action, actions) => {
    const { container } = mount(
      <SettingsSection icon="audio" title="Audio routing" subtitle="Where its voice goes." action={action}>
        <p class="body">fields</p>
      </SettingsSection>,
    );
    const section = container.querySelector("section.settings-section")!;
    expect(section.querySelector(".section-heading .section-icon svg")).not.toBeNull();
    expect(section.querySelector(".section-heading h2")!.textContent).toBe("Audio routing");
    expect(section.querySelector(".section-heading p")!.textContent).toBe("Where its voice goes.");
    expect(section.querySelectorAll(".section-action").length).toBe(actions);
    expect(section.querySelector(".section-body .body")).not.toBeNull();
  });

  it("Field is a label around its text, control and hint", () => {
    const { container } = mount(
      <Field label="Game name" hint="Improves recognition.">
        <input type="text" />
      </Field>,
    );
    const field = container.querySelector("label.field")!;
    expect(field.querySelector(".field-label")!.textContent).toBe("Game name");
    expect(field.querySelector(".field-hint")!.textContent).toBe("Improves recognition.");
    expect(field.querySelector("input")).not.toBeNull();
  });
});
