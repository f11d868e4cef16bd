import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_SETTINGS } from "../settings";
import { advance, deferred, FakeBridge, mount, settle } from "../test/harness";
import type { AppSettings, AudioDeviceList } from "../types";
import { useAppShell, type AppShellState } from "./useAppShell";

const STORED: AppSettings = { ...DEFAULT_SETTINGS, apiKey: "sk-test", gameName: "Valorant" };
const DEVICES: AudioDeviceList = {
  inputs: ["Mic"],
  outputs: ["Speakers"],
  defaultInput: "Mic",
  defaultOutput: null,
};

/** Renders the shell's state in a probe and keeps the latest value. */
function mountShell() {
  const latest: { current: AppShellState } = { current: undefined as unknown as AppShellState };
  function Probe() {
    latest.current = useAppShell();
    return null;
  }
  const mounted = mount(<Probe />);
  return { shell: () => latest.current, ...mounted };
}

/** A bridge standing in for a native store that answers at once and normalises nothing. */
function nativeStore(initial: AppSettings = STORED) {
  let stored = initial;
  const bridge = new FakeBridge({
    get_settings: () => JSON.parse(JSON.stringify(stored)),
    update_settings: (args) => {
      stored = args!.settings as AppSettings;
      return JSON.parse(JSON.stringify(stored));
    },
    list_audio_devices: () => DEVICES,
  }).install();
  return { bridge, stored: () => stored };
}

async function loadedShell(initial?: AppSettings) {
  const store = nativeStore(initial);
  const mounted = mountShell();
  await advance(0);
  expect(mounted.shell().settings).not.toBeNull();
  return { ...store, ...mounted };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("loading the settings in the desktop shell", () => {
  it("loads on the 300th attempt when the store is initialising for 299", async () => {
    let calls = 0;
    const bridge = new FakeBridge({
      get_settings: () => {
        if (++calls < 300) throw "SETTINGS_INITIALIZING";
        return STORED;
      },
      list_audio_devices: () => DEVICES,
    }).install();
    const { shell } = mountShell();
    await advance(29_899);
    expect(shell().settings).toBeNull();
    expect(shell().startupError).toBeNull();
    await advance(1);
    expect(shell().settings).toEqual(STORED);
    expect(bridge.callsOf("get_settings")).toHaveLength(300);
  });

  it.each([
    [
      "another rejection at once",
      () => {
        throw "Settings are temporarily unavailable.";
      },
      0,
      "Quorvane could not load its settings. Settings are temporarily unavailable.",
      1,
    ],
    [
      "the store initialising for ever",
      () => {
        throw "SETTINGS_INITIALIZING";
      },
      29_900,
      "Quorvane could not load its settings. Error: Settings initialization timed out. Please try again.",
      300,
    ],
  ])("shows the start-up error for %s", async (_, getSettings, after, text, calls) => {
    const bridge = new FakeBridge({ get_settings: getSettings }).install();
    const { shell } = mountShell();
    await advance(after);
    expect(shell().startupError).toBe(text);
    expect(shell().settings).toBeNull();
    expect(bridge.callsOf("get_settings")).toHaveLength(calls);
  });

  it("runs the whole load again on Try again", async () => {
    let fail = true;
    const bridge = new FakeBridge({
      get_settings: () => {
        if (fail) throw "Settings are temporarily unavailable.";
        return STORED;
      },
      list_audio_devices: () => DEVICES,
    }).install();
    const { shell } = mountShell();
    await advance(0);
    expect(shell().startupError).not.toBeNull();
    fail = false;
    shell().retryLoad();
    await advance(0);
    expect(shell().startupError).toBeNull();
    expect(shell().settings).toEqual(STORED);
    expect(bridge.callsOf("get_settings")).toHaveLength(2);
  });

  it("clears the start-up error while the next attempt loads", async () => {
    const answer = deferred<AppSettings>();
    let first = true;
    new FakeBridge({
      get_settings: () => {
        if (first) {
          first = false;
          throw "Settings are temporarily unavailable.";
        }
        return answer.promise;
      },
      list_audio_devices: () => DEVICES,
    }).install();
    const { shell } = mountShell();
    await advance(0);
    shell().retryLoad();
    await advance(0);
    expect(shell().startupError).toBeNull();
    expect(shell().settings).toBeNull();
  });

  it("lists the devices from a 0 ms timer after the settings are set", async () => {
    const { bridge, shell } = await loadedShellWithoutDevices();
    expect(shell().settings).not.toBeNull();
    expect(bridge.callsOf("list_audio_devices")).toHaveLength(0);
    await advance(0);
    expect(bridge.callsOf("list_audio_devices")).toHaveLength(1);
    expect(shell().devices).toEqual(DEVICES);
  });

  async function loadedShellWithoutDevices() {
    const bridge = new FakeBridge({
      get_settings: () => STORED,
      list_audio_devices: () => DEVICES,
    }).install();
    const mounted = mountShell();
    await settle();
    return { bridge, ...mounted };
  }

  it("shows a failed device load as a notice and keeps empty lists", async () => {
    new FakeBridge({
      get_settings: () => STORED,
      list_audio_devices: () => {
        throw "Could not list input devices: no daemon";
      },
    }).install();
    const { shell } = mountShell();
    await advance(0);
    expect(shell().noticeText).toBe("Could not list input devices: no daemon");
    expect(shell().devices).toEqual({ inputs: [], outputs: [], defaultInput: null, defaultOutput: null });
  });

  it("drops a load that the shell outlives", async () => {
    const answer = deferred<AppSettings>();
    const bridge = new FakeBridge({
      get_settings: () => answer.promise,
      list_audio_devices: () => DEVICES,
    }).install();
    const { unmount } = mountShell();
    await settle();
    unmount();
    answer.resolve(STORED);
    await advance(100);
    expect(bridge.callsOf("list_audio_devices")).toHaveLength(0);
  });
});

describe("events", () => {
  it("subscribes before the settings load and keeps what arrives meanwhile", async () => {
    const answer = deferred<AppSettings>();
    const bridge = new FakeBridge({
      get_settings: () => answer.promise,
      list_audio_devices: () => DEVICES,
    }).install();
    const { shell } = mountShell();
    await settle();
    expect(bridge.listenedEvents()).toEqual(["app-error", "app-status", "translation"]);
    const status = { phase: "recording", message: "Listening…", mode: "voice" };
    const translation = { transcript: "you noob", translation: "nice try", mode: "chat" };
    bridge.emit("app-status", status);
    bridge.emit("translation", translation);
    bridge.emit("app-error", "Recording is too short.");
    await advance(1000);
    answer.resolve(STORED);
    await advance(0);
    expect(shell().status).toEqual(status);
    expect(shell().translation).toEqual(translation);
    // The notice started during loading shows for what remains of its 4,800 ms.
    expect(shell().noticeText).toBe("Recording is too short.");
    await advance(3799);
    expect(shell().noticeText).toBe("Recording is too short.");
    await advance(1);
    expect(shell().noticeText).toBeNull();
  });

  it("shows no notice for an empty app-error", async () => {
    const { bridge, shell } = await loadedShell();
    bridge.emit("app-error", "");
    await settle();
    expect(shell().noticeText).toBeNull();
  });

  it("unsubscribes from all three once every subscription is confirmed, refused ones too", async () => {
    const slow = deferred<() => Promise<void>>();
    const bridge = nativeStore().bridge;
    const unlistened: string[] = [];
    bridge.listen = vi.fn(async (event: string) => {
      if (event === "translation") return slow.promise;
      if (event === "app-error") throw "Not allowed.";
      return async () => void unlistened.push(event);
    });
    const { unmount } = mountShell();
    await advance(0);
    unmount();
    await settle();
    expect(unlistened).toEqual([]);
    slow.resolve(async () => void unlistened.push("translation"));
    await settle();
    expect(unlistened.sort()).toEqual(["app-status", "translation"]);
  });
});

describe("notices", () => {
  it("replaces a notice with the next one, which stays a full 4,800 ms", async () => {
    const { shell } = await loadedShell();
    shell().showNotice("first");
    await advance(3000);
    shell().showNotice("second");
    await advance(0);
    expect(shell().noticeText).toBe("second");
    await advance(4799);
    expect(shell().noticeText).toBe("second");
    await advance(1);
    expect(shell().noticeText).toBeNull();
  });

  it("dismisses at once and leaves the next notice its own time", async () => {
    const { shell } = await loadedShell();
    shell().showNotice("first");
    await advance(1000);
    shell().dismissNotice();
    await settle();
    expect(shell().noticeText).toBeNull();
    await advance(3000);
    shell().showNotice("second");
    await advance(4000);
    expect(shell().noticeText).toBe("second");
  });
});

describe("editing and saving", () => {
  it("saves two edits 100 ms apart once, 420 ms after the second", async () => {
    const { bridge, shell } = await loadedShell();
    shell().applySettingsChange({ voiceHotkey: "Ctrl+Alt+V" });
    await advance(100);
    shell().applySettingsChange({ chatHotkey: "Ctrl+Alt+C" });
    await advance(419);
    expect(bridge.callsOf("update_settings")).toHaveLength(0);
    await advance(1);
    const saves = bridge.callsOf("update_settings");
    expect(saves).toHaveLength(1);
    expect(saves[0].args).toEqual({
      settings: { ...STORED, voiceHotkey: "Ctrl+Alt+V", chatHotkey: "Ctrl+Alt+C" },
    });
  });

  it("saves an edit that is undone by hand all the same", async () => {
    const { bridge, shell } = await loadedShell();
    shell().applySettingsChange({ gameName: "x" });
    await settle();
    shell().applySettingsChange({ gameName: STORED.gameName });
    await advance(420);
    expect(bridge.callsOf("update_settings")).toHaveLength(1);
  });

  it("never changes the settings object in place", async () => {
    const { shell } = await loadedShell();
    const before = shell().settings!;
    const copy = { ...before };
    shell().applySettingsChange({ gameName: "Apex" });
    await settle();
    expect(shell().settings).not.toBe(before);
    expect(before).toEqual(copy);
  });

  it("takes the stored reply when nothing was edited since", async () => {
    const { bridge, shell } = await loadedShell();
    bridge.on("update_settings", (args) => ({ ...(args!.settings as AppSettings), vibe: "none" }));
    shell().applySettingsChange({ vibe: "Pirate" });
    await advance(420);
    expect(shell().settings!.vibe).toBe("none");
    // The reply is now the confirmed settings: nothing more is saved.
    await advance(5000);
    expect(bridge.callsOf("update_settings")).toHaveLength(1);
  });

  it("keeps an edit made while a save runs and saves it after", async () => {
    const { bridge, shell } = await loadedShell();
    const reply = deferred<AppSettings>();
    bridge.on("update_settings", () => reply.promise);
    shell().applySettingsChange({ gameName: "first" });
    await advance(420);
    expect(shell().saveState).toBe("saving");
    shell().applySettingsChange({ gameName: "second" });
    await advance(100);
    reply.resolve({ ...STORED, gameName: "first" });
    await settle();
    expect(shell().settings!.gameName).toBe("second");
    bridge.on("update_settings", (args) => args!.settings);
    await advance(420);
    const saves = bridge.callsOf("update_settings");
    expect(saves).toHaveLength(2);
    expect((saves[1].args!.settings as AppSettings).gameName).toBe("second");
  });

  it("of three values enqueued while a save runs saves only the third", async () => {
    const { bridge, shell } = await loadedShell();
    const first = deferred<AppSettings>();
    bridge.on("update_settings", () => first.promise);
    shell().applySettingsChange({ gameName: "v1" });
    await advance(420);
    for (const name of ["v2", "v3", "v4"]) {
      shell().applySettingsChange({ gameName: name });
      await advance(420);
    }
    expect(bridge.callsOf("update_settings")).toHaveLength(1);
    bridge.on("update_settings", (args) => args!.settings);
    first.resolve({ ...STORED, gameName: "v1" });
    await advance(0);
    const saves = bridge.callsOf("update_settings");
    expect(saves.map((s) => (s.args!.settings as AppSettings).gameName)).toEqual(["v1", "v4"]);
    await advance(5000);
    expect(bridge.callsOf("update_settings")).toHaveLength(2);
  });

  it("puts the confirmed settings back after a refused save with no edit since", async () => {
    const { bridge, shell } = await loadedShell();
    const confirmed = shell().settings;
    bridge.on("update_settings", () => {
      throw "Voice and chat shortcuts must be different.";
    });
    shell().applySettingsChange({ chatHotkey: STORED.voiceHotkey });
    await advance(420);
    expect(shell().settings).toBe(confirmed);
    expect(shell().saveState).toBe("error");
    expect(shell().noticeText).toBe("Voice and chat shortcuts must be different.");
    await advance(10_000);
    expect(bridge.callsOf("update_settings")).toHaveLength(1);
    expect(shell().saveState).toBe("error");
  });

  it("keeps a newer edit after a refused save and saves it", async () => {
    const { bridge, shell } = await loadedShell();
    const reply = deferred<AppSettings>();
    bridge.on("update_settings", () => reply.promise);
    shell().applySettingsChange({ gamePttHotkey: "Insert" });
    await advance(420);
    shell().applySettingsChange({ gameName: "newer" });
    await settle();
    reply.reject("Unsupported simulated key “Insert”.");
    await settle();
    expect(shell().settings!.gameName).toBe("newer");
    expect(shell().noticeText).toBe("Unsupported simulated key “Insert”.");
    bridge.on("update_settings", (args) => args!.settings);
    await advance(420);
    expect(bridge.callsOf("update_settings")).toHaveLength(2);
  });

  it("moves the save state through saving and saved to idle 1,600 ms later", async () => {
    const { bridge, shell } = await loadedShell();
    const reply = deferred<AppSettings>();
    bridge.on("update_settings", () => reply.promise);
    expect(shell().saveState).toBe("idle");
    shell().applySettingsChange({ gameName: "x" });
    await advance(420);
    expect(shell().saveState).toBe("saving");
    reply.resolve({ ...STORED, gameName: "x" });
    await settle();
    expect(shell().saveState).toBe("saved");
    await advance(1599);
    expect(shell().saveState).toBe("saved");
    await advance(1);
    expect(shell().saveState).toBe("idle");
  });

  it("keeps saving when a new save starts within 1,600 ms of the last one", async () => {
    const { bridge, shell } = await loadedShell();
    shell().applySettingsChange({ gameName: "x" });
    await advance(420);
    expect(shell().saveState).toBe("saved");
    const reply = deferred<AppSettings>();
    bridge.on("update_settings", () => reply.promise);
    shell().applySettingsChange({ gameName: "y" });
    await advance(420);
    await advance(1600);
    expect(shell().saveState).toBe("saving");
  });

  it("does nothing with a change before the settings are loaded", async () => {
    new FakeBridge({ get_settings: () => new Promise(() => {}) }).install();
    const { shell } = mountShell();
    await settle();
    shell().applySettingsChange({ gameName: "x" });
    await advance(1000);
    expect(shell().settings).toBeNull();
  });
});

describe("device refresh", () => {
  it("replaces the devices and tells so", async () => {
    const { bridge, shell } = await loadedShell();
    const newer = { ...DEVICES, inputs: ["Mic", "Headset"] };
    bridge.on("list_audio_devices", () => newer);
    shell().refreshDevices();
    await settle();
    expect(shell().devices).toEqual(newer);
    expect(shell().noticeText).toBe("Audio devices refreshed.");
  });

  it("shows a refusal and keeps the previous devices", async () => {
    const { bridge, shell } = await loadedShell();
    await advance(0);
    bridge.on("list_audio_devices", () => {
      throw "Could not finish listing audio devices: busy";
    });
    shell().refreshDevices();
    await settle();
    expect(shell().devices).toEqual(DEVICES);
    expect(shell().noticeText).toBe("Could not finish listing audio devices: busy");
  });
});
