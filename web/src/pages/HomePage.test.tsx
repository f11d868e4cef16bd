import { render } from "preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Icon, type IconName } from "../controls/Icon";
import { DEFAULT_SETTINGS } from "../settings";
import { RootView } from "../shell/RootView";
import { advance, FakeBridge, mount, settle } from "../test/harness";
import type { AppSettings, AppStatusPayload, TranslationPayload } from "../types";
import { HomePage, type HomePageProps } from "./HomePage";

const READY: AppStatusPayload = { phase: "ready", message: "Ready", mode: null };
const KEYED: AppSettings = { ...DEFAULT_SETTINGS, apiKey: "sk-test" };

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function home(overrides: Partial<HomePageProps> = {}) {
  const props: HomePageProps = {
    settings: KEYED,
    status: READY,
    translation: null,
    onOpenSettings: vi.fn(),
    onUpdate: vi.fn(),
    onNotice: vi.fn(),
    ...overrides,
  };
  const mounted = mount(<HomePage {...props} />);
  const rerender = (more: Partial<HomePageProps>) => {
    Object.assign(props, more);
    render(<HomePage {...props} />, mounted.container);
  };
  const q = <T extends Element = HTMLElement>(selector: string) =>
    mounted.container.querySelector(selector) as T | null;
  return { ...mounted, props, rerender, q };
}

/** The markup of an icon, to tell which drawing an element holds. */
function iconMarkup(name: IconName, size?: number) {
  const box = document.createElement("div");
  render(<Icon name={name} size={size} />, box);
  return box.innerHTML;
}

/** A key pressed and let go. */
function press(key: string, code: string, init: KeyboardEventInit = {}) {
  for (const type of ["keydown", "keyup"])
    window.dispatchEvent(new KeyboardEvent(type, { key, code, bubbles: true, cancelable: true, ...init }));
}

describe("the home view", () => {
  it("shows its elements in order with their texts", () => {
    const { q, container } = home({ settings: DEFAULT_SETTINGS });
    const page = q(".home-page")!;
    expect(page.className).toBe("page home-page");
    expect([...page.children].map((c) => c.className)).toEqual([
      "topbar",
      "hero",
      "setup-card",
      "shortcut-grid",
      "home-controls",
      "empty-translation",
    ]);
    const settingsButton = q("button.icon-button")!;
    expect(settingsButton.getAttribute("aria-label")).toBe("Open settings");
    expect(settingsButton.querySelector("svg")!.outerHTML).toBe(iconMarkup("settings"));
    const logo = q<HTMLImageElement>(".hero .hero-logo img")!;
    expect([logo.getAttribute("src"), logo.getAttribute("alt")]).toEqual(["/logo.png", "Quorvane"]);
    expect(q(".hero h1")!.textContent).toBe("Quorvane");
    expect(q(".hero p.hero-copy")!.textContent).toBe("Translating hate to love with AI.");
    const setup = q("button.setup-card")!;
    expect(setup.querySelector(".setup-icon svg")!.outerHTML).toBe(iconMarkup("key"));
    expect(setup.querySelector("strong")!.textContent).toBe("Finish setup");
    expect(setup.querySelector("small")!.textContent).toBe("Add your OpenAI API key to start translating.");
    expect(setup.lastElementChild!.outerHTML).toBe(iconMarkup("chevron"));
    expect(q(".shortcut-grid")!.getAttribute("aria-label")).toBe("Translation shortcuts");
    const cards = [...container.querySelectorAll(".shortcut-card")];
    expect(
      cards.map((c) => [c.className, c.querySelector("h2")!.textContent, c.querySelector("p")!.textContent]),
    ).toEqual([
      ["shortcut-card cyan", "Voice Hotkey", "Press and hold to translate your speech and then speak."],
      ["shortcut-card lime", "Chat Hotkey", "Press and hold to translate your speech and then chat."],
    ]);
    expect(cards.map((c) => c.querySelector(".shortcut-icon svg")!.outerHTML)).toEqual([
      iconMarkup("mic"),
      iconMarkup("chat"),
    ]);
    expect(cards.map((c) => c.querySelector(".hotkey-button")!.getAttribute("aria-label"))).toEqual([
      "Change shortcut from Ctrl+Shift+G",
      "Change shortcut from Ctrl+Shift+C",
    ]);
    const controls = q(".home-controls")!;
    expect([...controls.children].map((c) => c.className)).toEqual(["voice-control", "vibe-control"]);
    expect([...controls.querySelectorAll(".field-kicker")].map((k) => k.textContent)).toEqual([
      "VOICE",
      "VIBE",
    ]);
    expect(q(".voice-control .voice-picker .voice-picker-toggle")!.textContent).toBe("Onyx");
    const empty = q(".empty-translation")!;
    expect(empty.textContent).toBe("Your latest translation will appear here.");
    expect(empty.querySelector("svg")!.outerHTML).toBe(iconMarkup("spark"));
    expect(q(".status-strip")).toBeNull();
    expect(q(".hero-logo")!.className).toBe("hero-logo");
  });

  it("lists the 17 vibes with None first and shows the stored one", () => {
    const { q } = home({ settings: { ...KEYED, vibe: "pirate" } });
    const label = q("label.compact-select")!;
    const select = label.querySelector("select")!;
    expect(select.getAttribute("aria-label")).toBe("Vibe");
    const options = [...select.options].map((o) => [o.value, o.textContent]);
    expect(options).toHaveLength(17);
    expect(options[0]).toEqual(["none", "None"]);
    expect(options.slice(1, 3)).toEqual([
      ["smooth-jazz-dj", "Smooth Jazz DJ"],
      ["cowboy", "Cowboy"],
    ]);
    expect(select.value).toBe("pirate");
    expect(label.querySelectorAll("svg")[0].outerHTML).toBe(iconMarkup("flame", 17));
    expect(label.querySelectorAll("svg")[1].outerHTML).toBe(iconMarkup("down", 14));
  });

  it.each<[string, AppStatusPayload, { classes: string; badge: string | null; working: boolean }]>([
    [
      "recording",
      { phase: "recording", message: "Listening…", mode: "voice" },
      { classes: "status-strip status-recording", badge: "voice", working: true },
    ],
    [
      "transcribing",
      { phase: "transcribing", message: "Transcribing your speech…", mode: "chat" },
      { classes: "status-strip status-transcribing", badge: "chat", working: true },
    ],
    [
      "translating",
      { phase: "translating", message: "Rewriting the message…", mode: "voice" },
      { classes: "status-strip status-translating", badge: "voice", working: true },
    ],
    [
      "sending",
      { phase: "sending", message: "Sending translated chat…", mode: "chat" },
      { classes: "status-strip status-sending", badge: "chat", working: true },
    ],
    [
      "speaking",
      { phase: "speaking", message: "Generating translated voice…", mode: "voice" },
      { classes: "status-strip status-speaking", badge: "voice", working: true },
    ],
    [
      "error",
      { phase: "error", message: "Add your OpenAI API key in Settings first.", mode: null },
      { classes: "status-strip status-error", badge: null, working: false },
    ],
  ])("shows the status strip in the %s phase", (_, status, expected) => {
    const { q } = home({ status });
    const strip = q(".status-strip")!;
    expect(strip.className).toBe(expected.classes);
    expect(strip.querySelector(".status-dot")).not.toBeNull();
    expect(strip.querySelector(".status-message")!.textContent).toBe(status.message);
    expect(strip.querySelector(".status-mode")?.textContent ?? null).toBe(expected.badge);
    expect(q(".hero-logo")!.classList.contains("working")).toBe(expected.working);
  });

  it("follows every status change, and hides the strip again at ready", () => {
    const h = home({ status: { phase: "recording", message: "Listening…", mode: "voice" } });
    h.rerender({ status: { phase: "error", message: "Recording is too short.", mode: null } });
    expect(h.q(".status-strip")!.textContent).toBe("Recording is too short.");
    expect(h.q(".hero-logo")!.className).toBe("hero-logo");
    h.rerender({ status: READY });
    expect(h.q(".status-strip")).toBeNull();
  });

  it.each<[string, string, boolean]>([
    ["an empty key", "", true],
    ["a key of blanks", " \t\n ", true],
    ["a key", "sk-test", false],
    ["a key with blanks around it", "  sk-test ", false],
  ])("with %s the settings button's dot and the setup card are %s", (_, apiKey, shown) => {
    const h = home({ settings: { ...DEFAULT_SETTINGS, apiKey } });
    expect(h.q(".icon-button .attention-dot") !== null).toBe(shown);
    expect(h.q(".setup-card") !== null).toBe(shown);
  });

  it("takes the dot and the card away once a key is there, and back when it goes", () => {
    const h = home({ settings: DEFAULT_SETTINGS });
    h.rerender({ settings: KEYED });
    expect(h.q(".attention-dot")).toBeNull();
    expect(h.q(".setup-card")).toBeNull();
    h.rerender({ settings: DEFAULT_SETTINGS });
    expect(h.q(".attention-dot")).not.toBeNull();
    expect(h.q(".setup-card")).not.toBeNull();
  });

  it.each([".icon-button", ".setup-card"])("%s opens the settings view", (selector) => {
    const h = home({ settings: DEFAULT_SETTINGS });
    h.q<HTMLButtonElement>(selector)!.click();
    expect(h.props.onOpenSettings).toHaveBeenCalledTimes(1);
    expect(h.props.onUpdate).not.toHaveBeenCalled();
  });

  it.each<[string, TranslationPayload, IconName]>([
    ["voice", { transcript: "you guys are trash", translation: "Let's regroup.", mode: "voice" }, "mic"],
    ["chat", { transcript: "noob", translation: "Nice try!", mode: "chat" }, "chat"],
  ])("shows the last %s translation", (_, translation, icon) => {
    const { q } = home({ translation });
    expect(q(".empty-translation")).toBeNull();
    const card = q("section.translation-card")!;
    const heading = card.querySelector(".translation-heading")!;
    expect(heading.textContent).toBe("Last translation");
    expect(heading.querySelector("svg")!.outerHTML).toBe(iconMarkup(icon, 15));
    expect(card.querySelector(".transcript")!.textContent).toBe(translation.transcript);
    expect(card.querySelector(".translation-arrow svg")!.outerHTML).toBe(iconMarkup("arrowDown", 15));
    expect(card.querySelector(".translated")!.textContent).toBe(translation.translation);
  });

  it("shows markup in a transcript, its rewrite or a status message as literal text", () => {
    const hostile = `<img src=x onerror="window.__hit=1">`;
    const { q, container } = home({
      translation: { transcript: hostile, translation: `<b>${hostile}</b>`, mode: "chat" },
      status: { phase: "error", message: `<script>window.__hit=1</script>${hostile}`, mode: null },
    });
    expect(q(".transcript")!.textContent).toBe(hostile);
    expect(q(".translated")!.textContent).toBe(`<b>${hostile}</b>`);
    expect(q(".status-message")!.textContent).toBe(`<script>window.__hit=1</script>${hostile}`);
    expect(container.querySelectorAll("img")).toHaveLength(1);
    expect(container.querySelectorAll("b, script")).toHaveLength(0);
  });

  // Each change reaches the shell as a partial with exactly one key.
  it.each<[string, (h: ReturnType<typeof home>) => Promise<void>, Partial<AppSettings>]>([
    [
      "a recorded voice shortcut",
      async (h) => {
        h.q<HTMLButtonElement>(".shortcut-card.cyan .hotkey-button")!.click();
        await settle();
        press("v", "KeyV", { altKey: true });
      },
      { voiceHotkey: "Alt+V" },
    ],
    [
      "a recorded chat shortcut",
      async (h) => {
        h.q<HTMLButtonElement>(".shortcut-card.lime .hotkey-button")!.click();
        await settle();
        press("F8", "F8");
      },
      { chatHotkey: "F8" },
    ],
    [
      "a chosen voice",
      async (h) => {
        h.q<HTMLButtonElement>(".voice-picker-toggle")!.click();
        await settle();
        h.q<HTMLButtonElement>(".voice-option:nth-child(2) .voice-option-select")!.click();
      },
      { voice: "cedar" },
    ],
    [
      "a chosen vibe",
      async (h) => {
        const select = h.q<HTMLSelectElement>(".compact-select select")!;
        select.value = "mad-scientist";
        select.dispatchEvent(new Event("input", { bubbles: true }));
      },
      { vibe: "mad-scientist" },
    ],
  ])("reports %s as one key", async (_, act, change) => {
    const h = home();
    await act(h);
    await settle();
    expect(vi.mocked(h.props.onUpdate).mock.calls).toEqual([[change]]);
  });

  it("shows the vibe it is given until the shell says otherwise", async () => {
    const h = home();
    const select = h.q<HTMLSelectElement>(".compact-select select")!;
    select.value = "cowboy";
    select.dispatchEvent(new Event("input", { bubbles: true }));
    await settle();
    expect(select.value).toBe("none");
    h.rerender({ settings: { ...KEYED, vibe: "cowboy" } });
    expect(select.value).toBe("cowboy");
  });

  it("ends a recording with the first Escape and closes the voice list with the second", async () => {
    const h = home();
    h.q<HTMLButtonElement>(".voice-picker-toggle")!.click();
    await settle();
    // The recorder is started from the keyboard, so no pointer press closes the list.
    const recorder = h.q<HTMLButtonElement>(".shortcut-card.cyan .hotkey-button")!;
    recorder.click();
    await settle();
    expect(recorder.classList.contains("listening")).toBe(true);
    press("Escape", "Escape");
    await settle();
    expect(recorder.classList.contains("listening")).toBe(false);
    expect(h.q(".voice-options-list")).not.toBeNull();
    press("Escape", "Escape");
    await settle();
    expect(h.q(".voice-options-list")).toBeNull();
    expect(h.props.onUpdate).not.toHaveBeenCalled();
  });
});

describe("the home view in the shell", () => {
  const NO_DEVICES = { inputs: [], outputs: [], defaultInput: null, defaultOutput: null };

  it("moves the status strip with the engine's events and shows the translation", async () => {
    const bridge = new FakeBridge({
      get_settings: () => KEYED,
      list_audio_devices: () => NO_DEVICES,
    }).install();
    const { container } = mount(<RootView />);
    await advance(0);
    const strip = () => container.querySelector(".status-strip");
    expect(strip()).toBeNull();
    const seen: (string | null)[] = [];
    for (const [phase, message] of [
      ["recording", "Listening…"],
      ["transcribing", "Transcribing your speech…"],
      ["translating", "Rewriting the message…"],
      ["speaking", "Generating translated voice…"],
    ]) {
      bridge.emit("app-status", { phase, message, mode: "voice" });
      await settle();
      seen.push(strip()?.className ?? null, strip()?.textContent ?? null);
    }
    bridge.emit("translation", {
      transcript: "ugh, this team",
      translation: "Let's regroup, team.",
      mode: "voice",
    });
    bridge.emit("app-status", { phase: "ready", message: "Ready", mode: null });
    await settle();
    expect(seen).toEqual([
      "status-strip status-recording",
      "Listening…voice",
      "status-strip status-transcribing",
      "Transcribing your speech…voice",
      "status-strip status-translating",
      "Rewriting the message…voice",
      "status-strip status-speaking",
      "Generating translated voice…voice",
    ]);
    expect(strip()).toBeNull();
    expect(container.querySelector(".translated")!.textContent).toBe("Let's regroup, team.");
    // The error stays until the next status event; the last translation stays with it.
    bridge.emit("app-error", "Recording is too short.");
    bridge.emit("app-status", { phase: "error", message: "Recording is too short.", mode: null });
    await advance(10_000);
    expect(strip()!.className).toBe("status-strip status-error");
    expect(container.querySelector(".transcript")!.textContent).toBe("ugh, this team");
    // Leaving for the settings and coming back keeps both.
    (container.querySelector(".icon-button") as HTMLButtonElement).click();
    await settle();
    (container.querySelector(".back-button") as HTMLButtonElement).click();
    await settle();
    expect(strip()!.textContent).toBe("Recording is too short.");
    expect(container.querySelector(".translated")!.textContent).toBe("Let's regroup, team.");
  });

  it("shows a failed preview as a notice for 4,800 ms", async () => {
    vi.stubGlobal("fetch", () => Promise.reject(new TypeError("Load failed")));
    try {
      const { container } = mount(<RootView />);
      await advance(0);
      (container.querySelector(".voice-picker-toggle") as HTMLButtonElement).click();
      await settle();
      (container.querySelector('[aria-label="Play Marin preview"]') as HTMLButtonElement).click();
      await settle();
      expect(container.querySelector(".notice-text")!.textContent).toBe(
        "Could not play the Marin voice preview.",
      );
      expect(container.querySelector(".voice-options-list")).not.toBeNull();
      await advance(4_799);
      expect(container.querySelector(".notice")).not.toBeNull();
      await advance(1);
      expect(container.querySelector(".notice")).toBeNull();
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("closes the voice list and stops the preview when the settings view opens", async () => {
    const audio = { paused: true, play: vi.fn(), pause: vi.fn() };
    vi.stubGlobal(
      "Audio",
      class {
        src = "";
        currentTime = 0;
        play = () => {
          audio.play();
          return Promise.resolve();
        };
        pause = () => audio.pause();
      },
    );
    try {
      const { container } = mount(<RootView />);
      await advance(0);
      (container.querySelector(".voice-picker-toggle") as HTMLButtonElement).click();
      await settle();
      (container.querySelector('[aria-label="Play Nova preview"]') as HTMLButtonElement).click();
      await settle();
      expect(audio.play).toHaveBeenCalledTimes(1);
      (container.querySelector(".icon-button") as HTMLButtonElement).click();
      await settle();
      expect(audio.pause).toHaveBeenCalled();
      (container.querySelector(".back-button") as HTMLButtonElement).click();
      await settle();
      expect(container.querySelector(".voice-options-list")).toBeNull();
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
