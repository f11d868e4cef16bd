import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Icon, type IconName } from "../controls/Icon";
import { RootView } from "../shell/RootView";
import { DEFAULT_SETTINGS, PREVIEW_STORAGE_KEY } from "../settings";
import { advance, FakeBridge, mount, settle } from "../test/harness";
import type { AppSettings, AudioDeviceList, SaveState } from "../types";
import { SettingsPage, type SettingsPageProps } from "./SettingsPage";
import { APP_VERSION, DEFAULT_REWRITE_PROMPT } from "./settings/text";

const DEVICES: AudioDeviceList = {
  inputs: ["Desk Mic", "USB Headset"],
  outputs: ["Speakers", "USB Headset"],
  defaultInput: "Desk Mic",
  defaultOutput: "Speakers",
};

const SETTINGS: AppSettings = {
  ...DEFAULT_SETTINGS,
  gameName: "Valorant",
  gamePttHotkey: "V",
  gameChatHotkey: "Shift+Enter",
  inputDevice: "USB Headset",
  outputDevice: "",
  apiKey: "sk-old",
};

function renderPage(overrides: Partial<SettingsPageProps> = {}) {
  const props: SettingsPageProps = {
    settings: SETTINGS,
    devices: DEVICES,
    saveState: "idle",
    onBack: vi.fn(),
    onUpdate: vi.fn(),
    onRefreshDevices: vi.fn(),
    onNotice: vi.fn(),
    onCheckForUpdates: vi.fn(),
    checkingForUpdates: false,
    ...overrides,
  };
  const mounted = mount(<SettingsPage {...props} />);
  return { ...mounted, props, onUpdate: props.onUpdate as ReturnType<typeof vi.fn> };
}

function fieldOf(container: HTMLElement, label: string): HTMLElement {
  const field = [...container.querySelectorAll<HTMLElement>("label.field")].find(
    (f) => f.querySelector(".field-label")!.textContent === label,
  );
  if (!field) throw new Error(`no field ${label}`);
  return field;
}

function type(control: HTMLInputElement | HTMLTextAreaElement, text: string) {
  control.value = text;
  control.dispatchEvent(new Event("input", { bubbles: true }));
}

function press(code: string, key: string, modifiers: { shift?: boolean } = {}) {
  window.dispatchEvent(
    new KeyboardEvent("keydown", { code, key, shiftKey: !!modifiers.shift, bubbles: true, cancelable: true }),
  );
}

function toggleOf(container: HTMLElement, label: string): HTMLElement {
  return [...container.querySelectorAll<HTMLElement>(".toggle-row")].find(
    (row) => row.querySelector("strong")!.textContent === label,
  )!;
}

function iconMarkup(name: IconName, size: number): string {
  const { container, unmount } = mount(<Icon name={name} size={size} />);
  const markup = container.innerHTML;
  unmount();
  container.remove();
  return markup;
}

describe("the settings view's edits", () => {
  type Edit = [string, (c: HTMLElement) => Promise<void> | void, Partial<AppSettings>];
  const recorder = (c: HTMLElement, label: string) =>
    fieldOf(c, label).querySelector<HTMLButtonElement>(".hotkey-button")!;
  const choose = (c: HTMLElement, label: string, value: string) => {
    const select = fieldOf(c, label).querySelector("select")!;
    select.value = value;
    select.dispatchEvent(new Event("change", { bubbles: true }));
  };
  const record = async (c: HTMLElement, label: string, code: string, key: string, shift = false) => {
    recorder(c, label).click();
    await settle();
    press(code, key, { shift });
  };

  it.each<Edit>([
    [
      "typing a game name",
      (c) => type(fieldOf(c, "Game name").querySelector("input")!, "Apex"),
      { gameName: "Apex" },
    ],
    [
      "recording the push-to-talk key",
      (c) => record(c, "In-game push to talk", "KeyB", "b", true),
      { gamePttHotkey: "Shift+B" },
    ],
    ["recording the team chat key", (c) => record(c, "Open team chat", "KeyY", "y"), { gameChatHotkey: "Y" }],
    [
      "clearing the push-to-talk key with Backspace",
      (c) => record(c, "In-game push to talk", "Backspace", "Backspace"),
      { gamePttHotkey: "" },
    ],
    [
      "clearing the team chat key with Delete",
      (c) => record(c, "Open team chat", "Delete", "Delete"),
      { gameChatHotkey: "" },
    ],
    ["choosing a microphone", (c) => choose(c, "Microphone", "Desk Mic"), { inputDevice: "Desk Mic" }],
    ["choosing the system default microphone", (c) => choose(c, "Microphone", ""), { inputDevice: "" }],
    [
      "choosing a voice output",
      (c) => choose(c, "Voice output", "USB Headset"),
      { outputDevice: "USB Headset" },
    ],
    [
      "switching the monitor off",
      (c) => toggleOf(c, "Monitor translated voice").click(),
      { hearOutput: false },
    ],
    [
      "switching the popup off",
      (c) => toggleOf(c, "Show voice translation popup").click(),
      { showPopup: false },
    ],
    [
      "typing an API key",
      (c) => type(fieldOf(c, "API key").querySelector("input")!, "sk-new"),
      { apiKey: "sk-new" },
    ],
    [
      "typing instructions of white space only",
      (c) => type(fieldOf(c, "Custom rewrite instructions").querySelector("textarea")!, "  \n "),
      { customPrompt: "  \n " },
    ],
  ])("%s reports one key", async (_, edit, change) => {
    const { container, onUpdate } = renderPage();
    await edit(container);
    await settle();
    expect(onUpdate.mock.calls).toEqual([[change]]);
  });

  it.each([
    ["spaces before and after", "  sk-abc123  ", "sk-abc123"],
    ["tabs, line feeds and no-break spaces", "\u00a0\tsk-abc\n", "sk-abc"],
    ["spaces inside", " sk-a b c ", "sk-a b c"],
    ["spaces only", "    ", ""],
    ["nothing to trim", "sk-abc", "sk-abc"],
  ])("stores a pasted API key with %s trimmed, and shows it so", async (_, pasted, stored) => {
    const { container, onUpdate } = renderPage();
    const input = fieldOf(container, "API key").querySelector("input")!;
    type(input, pasted);
    await settle();
    expect(onUpdate.mock.calls).toEqual([[{ apiKey: stored }]]);
    expect(input.value).toBe(stored);
  });

  it("clears a space typed after the key at once, though the key itself is unchanged", async () => {
    const { container, onUpdate } = renderPage();
    const input = fieldOf(container, "API key").querySelector("input")!;
    input.focus();
    type(input, "sk-old ");
    await settle();
    expect(input.value).toBe("sk-old");
    expect(onUpdate.mock.calls).toEqual([[{ apiKey: "sk-old" }]]);
  });

  it.each([
    [
      "a pasted text past 80 characters keeps its first 80",
      "x".repeat(79) + "yz-and-more",
      "x".repeat(79) + "y",
    ],
    ["exactly 80 characters are kept whole", "g".repeat(80), "g".repeat(80)],
    // A character of two UTF-16 units that would be cut in half is left out whole.
    ["a character cut by the limit is dropped", "a".repeat(79) + "🎮", "a".repeat(79)],
  ])("game name: %s", async (_, pasted, stored) => {
    const { container, onUpdate } = renderPage();
    const input = fieldOf(container, "Game name").querySelector("input")!;
    expect(input.maxLength).toBe(80);
    type(input, pasted);
    await settle();
    expect(onUpdate.mock.calls).toEqual([[{ gameName: stored }]]);
    expect(input.value).toBe(stored);
  });
});

describe("the settings view's display", () => {
  it.each<[SaveState, string]>([
    ["idle", "Changes save automatically"],
    ["saving", "Saving…"],
    ["saved", "Changes save automatically"],
    ["error", "Not saved"],
  ])("labels the save state %s as %j", (saveState, text) => {
    const { container } = renderPage({ saveState });
    const label = container.querySelector(".settings-header .save-state")!;
    expect(label.textContent).toBe(text);
    expect(label.className).toBe(`save-state save-${saveState}`);
  });

  it("shows every section with its texts, values and placeholders", () => {
    const { container } = renderPage({ settings: { ...SETTINGS, gamePttHotkey: "", customPrompt: "" } });
    const sections = [...container.querySelectorAll(".settings-section")].map((s) => [
      s.querySelector("h2")!.textContent,
      s.querySelector(".section-titles p")!.textContent,
    ]);
    expect(sections).toEqual([
      ["Game profile", "Shortcuts Quorvane uses inside your game."],
      ["Audio routing", "Choose what Quorvane listens to and where its voice is sent."],
      ["OpenAI", "Requests go directly from this app to OpenAI."],
    ]);
    const fields = [...container.querySelectorAll("label.field")].map((f) => [
      f.querySelector(".field-label")!.textContent,
      f.querySelector(".field-hint")?.textContent ?? null,
    ]);
    expect(fields).toEqual([
      ["Game name", "Improves recognition of game-specific names and terms."],
      ["In-game push to talk", "Held while translated audio plays."],
      ["Open team chat", "Pressed before translated chat is typed."],
      ["Microphone", null],
      ["Voice output", null],
      ["API key", "Stored only on this computer. API usage fees apply. Create a key"],
      ["Custom rewrite instructions", "Leave blank to use Quorvane's balanced default."],
    ]);
    const game = fieldOf(container, "Game name").querySelector("input")!;
    expect([game.value, game.placeholder]).toEqual(["Valorant", "e.g. Valorant"]);
    expect(fieldOf(container, "In-game push to talk").querySelector(".hotkey-button")!.textContent).toBe(
      "Not set",
    );
    const chat = fieldOf(container, "Open team chat").querySelector(".hotkey-button")!;
    expect([...chat.querySelectorAll("kbd")].map((k) => k.textContent)).toEqual(["⇧", "Enter"]);
    const key = fieldOf(container, "API key").querySelector("input")!;
    expect([key.type, key.value, key.placeholder, key.getAttribute("autocomplete")]).toEqual([
      "password",
      "sk-old",
      "sk-…",
      "off",
    ]);
    const prompt = fieldOf(container, "Custom rewrite instructions").querySelector("textarea")!;
    expect([prompt.getAttribute("rows"), prompt.value, prompt.placeholder]).toEqual([
      "7",
      "",
      DEFAULT_REWRITE_PROMPT,
    ]);
    const toggles = [...container.querySelectorAll(".toggle-row")].map((row) => [
      row.querySelector("strong")!.textContent,
      row.querySelector(".toggle-description")!.textContent,
      row.querySelector("input")!.checked,
    ]);
    expect(toggles).toEqual([
      [
        "Monitor translated voice",
        "Also play translated audio through your default speakers or headset.",
        true,
      ],
      ["Show voice translation popup", "Show spoken translations in a non-focusable top-left overlay.", true],
    ]);
  });

  it("lists the devices with the system defaults, and a stored device that is gone as the default", () => {
    const { container } = renderPage({ settings: { ...SETTINGS, outputDevice: "Unplugged DAC" } });
    const options = (label: string) =>
      [...fieldOf(container, label).querySelectorAll("option")].map((o) => o.textContent);
    expect(options("Microphone")).toEqual(["System default — Desk Mic", "Desk Mic", "USB Headset"]);
    expect(options("Voice output")).toEqual(["System default — Speakers", "Speakers", "USB Headset"]);
    expect(fieldOf(container, "Microphone").querySelector("select")!.value).toBe("USB Headset");
    expect(fieldOf(container, "Voice output").querySelector("select")!.value).toBe("");
  });

  it("reveals the API key and masks it again, its button always named Show API key", async () => {
    const { container } = renderPage();
    const input = fieldOf(container, "API key").querySelector("input")!;
    const reveal = container.querySelector<HTMLButtonElement>(".password-field button")!;
    const states: [string, string | null, string][] = [];
    for (let i = 0; i < 3; i++) {
      states.push([input.type, reveal.getAttribute("aria-label"), reveal.innerHTML]);
      reveal.click();
      await settle();
    }
    const eye = iconMarkup("eye", 18);
    const eyeOff = iconMarkup("eyeOff", 18);
    expect(eye).not.toBe(eyeOff);
    expect(states).toEqual([
      ["password", "Show API key", eye],
      ["text", "Show API key", eyeOff],
      ["password", "Show API key", eye],
    ]);
  });

  it("shows the footer with the program's version and the update check", async () => {
    const { container, props } = renderPage();
    const footer = container.querySelector(".settings-footer")!;
    expect(footer.textContent).toBe(`Quorvane ${APP_VERSION}•Check for updates•quorvane.app`);
    expect(footer.querySelector("img")!.getAttribute("alt")).toBe("");
    const check = [...footer.querySelectorAll("button")].find((b) => b.textContent === "Check for updates")!;
    check.click();
    expect(props.onCheckForUpdates).toHaveBeenCalledTimes(1);

    const checking = renderPage({ checkingForUpdates: true }).container.querySelector(".settings-footer")!;
    const busy = checking.querySelectorAll("button")[0];
    expect([busy.textContent, busy.disabled]).toEqual(["Checking…", true]);
  });

  it("states the same version as the program's configuration", () => {
    const header = readFileSync(join(process.cwd(), "../native/src/lib/app_context.hpp"), "utf8");
    expect(header).toContain(`kVersion = "${APP_VERSION}"`);
  });

  it("calls Back and Refresh", () => {
    const { container, props } = renderPage();
    container.querySelector<HTMLButtonElement>(".back-button")!.click();
    const refresh = container.querySelector<HTMLButtonElement>(".section-action .text-button")!;
    expect(refresh.textContent).toBe("Refresh");
    refresh.click();
    expect(props.onBack).toHaveBeenCalledTimes(1);
    expect(props.onRefreshDevices).toHaveBeenCalledTimes(1);
  });
});

describe("the settings view in the shell", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  async function openSettings(container: HTMLElement) {
    await advance(0);
    container.querySelector<HTMLButtonElement>('[aria-label="Open settings"]')!.click();
    await settle();
  }

  function desktop(stored: AppSettings, refuse?: (settings: AppSettings) => string | null) {
    let current = stored;
    return new FakeBridge({
      get_settings: () => current,
      update_settings: (args) => {
        const next = args!.settings as AppSettings;
        const refusal = refuse?.(next);
        if (refusal) throw refusal;
        current = next;
        return structuredClone(next);
      },
      list_audio_devices: () => DEVICES,
      "plugin:opener|open_url": () => null,
    }).install();
  }

  it("refuses Insert as the push-to-talk key with the notice and brings the old key back", async () => {
    const bridge = desktop(SETTINGS, (s) =>
      s.gamePttHotkey === "Insert" ? "Unsupported simulated key “Insert”." : null,
    );
    const { container } = mount(<RootView />);
    await openSettings(container);
    const button = fieldOf(container, "In-game push to talk").querySelector<HTMLButtonElement>(
      ".hotkey-button",
    )!;
    button.click();
    await settle();
    press("Insert", "Insert");
    await settle();
    expect(button.textContent).toBe("Insert");
    await advance(420);
    expect(
      bridge.callsOf("update_settings").map((c) => (c.args!.settings as AppSettings).gamePttHotkey),
    ).toEqual(["Insert"]);
    expect(container.querySelector(".notice-text")!.textContent).toBe("Unsupported simulated key “Insert”.");
    expect(container.querySelector(".save-state")!.textContent).toBe("Not saved");
    expect(button.textContent).toBe("V");
  });

  it("saves a cleared game key as the empty text and shows Not set", async () => {
    const bridge = desktop(SETTINGS);
    const { container } = mount(<RootView />);
    await openSettings(container);
    const button = fieldOf(container, "Open team chat").querySelector<HTMLButtonElement>(".hotkey-button")!;
    button.click();
    await settle();
    press("Backspace", "Backspace");
    await advance(420);
    expect(
      bridge.callsOf("update_settings").map((c) => (c.args!.settings as AppSettings).gameChatHotkey),
    ).toEqual([""]);
    expect(button.textContent).toBe("Not set");
    expect(container.querySelector(".save-state")!.textContent).toBe("Changes save automatically");
  });

  it("saves a key of spaces only as the empty key, and the home view asks for a key again", async () => {
    const bridge = desktop(SETTINGS);
    const { container } = mount(<RootView />);
    await advance(0);
    expect(container.querySelector(".setup-card")).toBeNull();
    await openSettings(container);
    type(fieldOf(container, "API key").querySelector("input")!, "   ");
    await advance(420);
    expect(bridge.callsOf("update_settings").map((c) => (c.args!.settings as AppSettings).apiKey)).toEqual([
      "",
    ]);
    container.querySelector<HTMLButtonElement>(".back-button")!.click();
    await settle();
    expect(container.querySelector(".setup-card")).not.toBeNull();
  });

  it("opens the key page and the web site through the opener, over https", async () => {
    const bridge = desktop(SETTINGS);
    const { container } = mount(<RootView />);
    await openSettings(container);
    container.querySelector<HTMLButtonElement>(".inline-link")!.click();
    [...container.querySelectorAll<HTMLButtonElement>(".settings-footer button")].at(-1)!.click();
    await settle();
    expect(bridge.callsOf("plugin:opener|open_url").map((c) => c.args)).toEqual([
      { url: "https://platform.openai.com/api-keys" },
      { url: "https://quorvane.app" },
    ]);
  });

  it("refreshes the devices in the desktop shell with a notice, and keeps them when refused", async () => {
    let answer: () => AudioDeviceList = () => DEVICES;
    const bridge = desktop(SETTINGS).on("list_audio_devices", () => answer());
    const { container } = mount(<RootView />);
    await openSettings(container);
    answer = () => ({ ...DEVICES, outputs: [...DEVICES.outputs, "Null Output"] });
    container.querySelector<HTMLButtonElement>(".text-button")!.click();
    await settle();
    const outputs = () =>
      [...fieldOf(container, "Voice output").querySelectorAll("option")].map((o) => o.value);
    expect(outputs()).toEqual(["", "Speakers", "USB Headset", "Null Output"]);
    expect(container.querySelector(".notice-text")!.textContent).toBe("Audio devices refreshed.");
    answer = () => {
      throw "Could not list output devices: Connection refused.";
    };
    container.querySelector<HTMLButtonElement>(".text-button")!.click();
    await settle();
    expect(container.querySelector(".notice-text")!.textContent).toBe(
      "Could not list output devices: Connection refused.",
    );
    expect(outputs()).toEqual(["", "Speakers", "USB Headset", "Null Output"]);
    expect(bridge.callsOf("list_audio_devices")).toHaveLength(3);
  });

  it("in the preview mode does nothing on Refresh and keeps the API key only in memory", async () => {
    const logged = (["log", "info", "warn", "error", "debug"] as const).map((name) =>
      vi.spyOn(console, name).mockImplementation(() => {}),
    );
    const { container } = mount(<RootView />);
    await openSettings(container);
    container.querySelector<HTMLButtonElement>(".text-button")!.click();
    await advance(5000);
    expect(container.querySelector(".notice")).toBeNull();

    const input = fieldOf(container, "API key").querySelector("input")!;
    type(input, " sk-preview-secret ");
    type(fieldOf(container, "Game name").querySelector("input")!, "Dota 2");
    await advance(420);
    const stored = JSON.parse(window.localStorage.getItem(PREVIEW_STORAGE_KEY)!);
    expect(stored).toEqual({ ...DEFAULT_SETTINGS, gameName: "Dota 2", apiKey: "" });
    expect(input.value).toBe("sk-preview-secret");
    for (const spy of logged) expect(spy).not.toHaveBeenCalled();
    for (const spy of logged) spy.mockRestore();
  });
});
