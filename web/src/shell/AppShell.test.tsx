import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_SETTINGS, PREVIEW_STORAGE_KEY } from "../settings";
import { advance, FakeBridge, mount, settle } from "../test/harness";
import type { AppSettings } from "../types";
import { RootView } from "./RootView";

const STORED: AppSettings = { ...DEFAULT_SETTINGS, apiKey: "sk-test" };

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function keycaps(button: Element) {
  return [...button.querySelectorAll("kbd")].map((k) => k.textContent).join(" ");
}

async function recordVoiceShortcut(container: HTMLElement, code: string, key: string) {
  const button = container.querySelector(".shortcut-card.cyan .hotkey-button") as HTMLButtonElement;
  button.click();
  await settle();
  window.dispatchEvent(
    new KeyboardEvent("keydown", { code, key, ctrlKey: true, bubbles: true, cancelable: true }),
  );
  await settle();
}

async function openSettings(container: HTMLElement) {
  (container.querySelector('[aria-label="Open settings"]') as HTMLButtonElement).click();
  await settle();
}

describe("the shell's screens", () => {
  it("shows the emblem and two placeholder bars while loading", async () => {
    new FakeBridge({ get_settings: () => new Promise(() => {}) }).install();
    const { container } = mount(<RootView />);
    await settle();
    const main = container.querySelector("main")!;
    expect(main.className).toBe("app-shell loading-shell");
    const mark = main.querySelector(".brand-mark.loading-mark img")!;
    expect(mark.getAttribute("src")).toBe("/logo.png");
    expect(mark.getAttribute("alt")).toBe("");
    expect([...main.querySelectorAll(".loading-line")].map((l) => l.className)).toEqual([
      "loading-line",
      "loading-line short",
    ]);
  });

  it("asks for the settings and the events as it is first shown, not a frame later", () => {
    const bridge = new FakeBridge({ get_settings: () => new Promise(() => {}) }).install();
    mount(<RootView />);
    expect(bridge.callsOf("get_settings")).toHaveLength(1);
    expect(bridge.listenedEvents()).toEqual(["app-error", "app-status", "translation"]);
  });

  it("shows the start-up error with Try again, which loads again", async () => {
    let fail = true;
    new FakeBridge({
      get_settings: () => {
        if (fail) throw "Settings are temporarily unavailable.";
        return STORED;
      },
      list_audio_devices: () => ({ inputs: [], outputs: [], defaultInput: null, defaultOutput: null }),
    }).install();
    const { container } = mount(<RootView />);
    await advance(0);
    const alert = container.querySelector('.startup-error[role="alert"]')!;
    expect(alert.querySelector("p")!.textContent).toBe(
      "Quorvane could not load its settings. Settings are temporarily unavailable.",
    );
    expect(container.querySelectorAll(".loading-line")).toHaveLength(0);
    const retry = alert.querySelector("button.secondary-button") as HTMLButtonElement;
    expect(retry.textContent).toBe("Try again");
    fail = false;
    retry.click();
    await advance(0);
    expect(container.querySelector("main")!.className).toBe("app-shell");
    expect(container.querySelector(".home-page")).not.toBeNull();
  });

  it("shows a notice with its icon and Dismiss, and switches pages keeping the state", async () => {
    const bridge = new FakeBridge({
      get_settings: () => STORED,
      list_audio_devices: () => ({ inputs: [], outputs: [], defaultInput: null, defaultOutput: null }),
    }).install();
    const { container } = mount(<RootView />);
    await advance(0);
    bridge.emit("app-error", "Recording is too short.");
    await settle();
    const notice = container.querySelector('.notice[role="alert"]')!;
    expect(notice.className).toBe("notice");
    expect(notice.textContent).toBe("Recording is too short.");
    expect(notice.querySelectorAll("svg")).toHaveLength(2);
    await openSettings(container);
    expect(container.querySelector(".settings-page")).not.toBeNull();
    expect(container.querySelector(".notice")).not.toBeNull();
    (container.querySelector('[aria-label="Dismiss"]') as HTMLButtonElement).click();
    await settle();
    expect(container.querySelector(".notice")).toBeNull();
    (container.querySelector(".back-button") as HTMLButtonElement).click();
    await settle();
    expect(container.querySelector(".home-page")).not.toBeNull();
  });

  it("shows a refused save as a notice, Not saved, and the last saved shortcut", async () => {
    const bridge = new FakeBridge({
      get_settings: () => STORED,
      update_settings: () => {
        throw "Voice and chat shortcuts must be different.";
      },
      list_audio_devices: () => ({ inputs: [], outputs: [], defaultInput: null, defaultOutput: null }),
    }).install();
    const { container } = mount(<RootView />);
    await advance(0);
    await recordVoiceShortcut(container, "KeyC", "c");
    const voice = container.querySelector(".shortcut-card.cyan .hotkey-button")!;
    expect(keycaps(voice)).toBe("CTRL C");
    await advance(420);
    expect(bridge.callsOf("update_settings")).toHaveLength(1);
    expect(keycaps(voice)).toBe("CTRL ⇧ G");
    expect(container.querySelector(".notice-text")!.textContent).toBe(
      "Voice and chat shortcuts must be different.",
    );
    await openSettings(container);
    const label = container.querySelector(".save-state")!;
    expect(label.textContent).toBe("Not saved");
    expect(label.className).toBe("save-state save-error");
  });
});

describe("the mark of the settings on screen", () => {
  const marks = () => performance.getEntriesByName("settings-shown");

  // Real timers: the fake clock replaces the performance timeline with stubs.
  const frames = () => new Promise((resolve) => setTimeout(resolve, 50));

  it("is set once, in the frame after the settings appear, never while loading", async () => {
    vi.useRealTimers();
    performance.clearMarks();
    let answer!: (settings: AppSettings) => void;
    new FakeBridge({
      get_settings: () => new Promise((resolve) => (answer = resolve)),
      list_audio_devices: () => ({ inputs: [], outputs: [], defaultInput: null, defaultOutput: null }),
    }).install();
    const { container } = mount(<RootView />);
    await frames();
    expect(marks()).toHaveLength(0);
    answer(STORED);
    await frames();
    expect(container.querySelector(".home-page")).not.toBeNull();
    expect(marks()).toHaveLength(1);
    await openSettings(container);
    await frames();
    expect(marks()).toHaveLength(1);
  });
});

describe("the browser preview mode", () => {
  it.each([
    ["nothing stored", null, DEFAULT_SETTINGS],
    [
      "only a game name",
      JSON.stringify({ gameName: "Valorant" }),
      { ...DEFAULT_SETTINGS, gameName: "Valorant" },
    ],
    ["a text that is not JSON", "not json", DEFAULT_SETTINGS],
  ])("starts from the defaults with %s", async (_, text, expected) => {
    if (text !== null) window.localStorage.setItem(PREVIEW_STORAGE_KEY, text);
    const { container } = mount(<RootView />);
    await settle();
    expect(container.querySelector("main")!.className).toBe("app-shell");
    expect(keycaps(container.querySelector(".shortcut-card.cyan .hotkey-button")!)).toBe("CTRL ⇧ G");
    // The settings come from the defaults, laid over with what was stored.
    await recordVoiceShortcut(container, "KeyV", "v");
    await advance(420);
    expect(JSON.parse(window.localStorage.getItem(PREVIEW_STORAGE_KEY)!)).toEqual({
      ...expected,
      voiceHotkey: "Ctrl+V",
    });
  });

  it("writes an edit 420 ms later, through saving and saved to idle", async () => {
    const { container } = mount(<RootView />);
    await settle();
    await openSettings(container);
    const label = () => container.querySelector(".save-state")!;
    expect(label().className).toBe("save-state save-idle");
    (container.querySelector(".back-button") as HTMLButtonElement).click();
    await settle();
    const setItem = vi.spyOn(window.localStorage, "setItem");
    await recordVoiceShortcut(container, "KeyP", "p");
    await advance(419);
    expect(setItem).not.toHaveBeenCalled();
    await openSettings(container);
    await advance(1);
    expect(setItem).toHaveBeenCalledTimes(1);
    expect(label().className).toBe("save-state save-saved");
    expect(label().textContent).toBe("Changes save automatically");
    await advance(1599);
    expect(label().className).toBe("save-state save-saved");
    await advance(1);
    expect(label().className).toBe("save-state save-idle");
    setItem.mockRestore();
  });

  it("shows a refused write as a notice and puts the last settings back", async () => {
    const { container } = mount(<RootView />);
    await settle();
    const setItem = vi.spyOn(window.localStorage, "setItem").mockImplementation(() => {
      throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    });
    await recordVoiceShortcut(container, "KeyP", "p");
    await advance(420);
    expect(container.querySelector(".notice-text")!.textContent).toBe(
      "QuotaExceededError: The quota has been exceeded.",
    );
    expect(keycaps(container.querySelector(".shortcut-card.cyan .hotkey-button")!)).toBe("CTRL ⇧ G");
    setItem.mockRestore();
  });
});

describe("RootView and the popup view", () => {
  it.each([
    ["?view=popup", "translation-popup"],
    ["?view=Popup", "app-shell"],
    ["?view=main", "app-shell"],
    ["?other=popup", "app-shell"],
    ["", "app-shell"],
  ])("%s shows %s", async (query, className) => {
    window.history.replaceState(null, "", `/index.html${query}`);
    const { container } = mount(<RootView />);
    await settle();
    expect(container.querySelector("main")!.className).toBe(className);
  });

  it("shows the text of each popup event, replacing the last", async () => {
    window.history.replaceState(null, "", "/index.html?view=popup");
    const bridge = new FakeBridge().install();
    const { container, unmount } = mount(<RootView />);
    await settle();
    const main = container.querySelector("main")!;
    expect(main.getAttribute("aria-live")).toBe("polite");
    expect(main.querySelector("img")!.getAttribute("src")).toBe("/logo.png");
    expect(main.querySelector("p")!.textContent).toBe("");
    expect(bridge.listenedEvents()).toEqual(["voice-translation-popup"]);
    bridge.emit("voice-translation-popup", "Nice try, everyone.");
    await settle();
    bridge.emit("voice-translation-popup", "Good game!");
    await settle();
    expect(main.querySelector("p")!.textContent).toBe("Good game!");
    unmount();
    await settle();
    expect(bridge.unlistened).toEqual(["voice-translation-popup"]);
  });

  it("stays empty in the browser preview mode", async () => {
    window.history.replaceState(null, "", "/index.html?view=popup");
    const { container } = mount(<RootView />);
    await settle();
    expect(container.querySelector(".translation-popup p")!.textContent).toBe("");
  });
});
