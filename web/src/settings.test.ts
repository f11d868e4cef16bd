import { describe, expect, it } from "vitest";
import { DEFAULT_SETTINGS, PREVIEW_STORAGE_KEY, readPreviewSettings, writePreviewSettings } from "./settings";

function storageWith(text: string | null): () => Storage {
  const storage = window.localStorage;
  storage.clear();
  if (text !== null) storage.setItem(PREVIEW_STORAGE_KEY, text);
  return () => storage;
}

describe("readPreviewSettings", () => {
  it.each([
    ["nothing stored", null],
    ["a text that is not JSON", "{gameName:"],
    ["null", "null"],
    ["an array", '["Valorant"]'],
    ["a string", '"Valorant"'],
    ["a number", "17"],
  ])("gives the defaults themselves for %s", (_, text) => {
    expect(readPreviewSettings(storageWith(text))).toBe(DEFAULT_SETTINGS);
  });

  it("gives the defaults when the storage cannot be read", () => {
    const refusing = () => {
      throw new DOMException("denied", "SecurityError");
    };
    expect(readPreviewSettings(refusing)).toBe(DEFAULT_SETTINGS);
  });

  it.each([
    ["only gameName", { gameName: "Valorant" }, { ...DEFAULT_SETTINGS, gameName: "Valorant" }],
    [
      "several members",
      { voice: "cedar", hearOutput: false },
      { ...DEFAULT_SETTINGS, voice: "cedar", hearOutput: false },
    ],
    ["a member the defaults lack", { extra: 1 }, { ...DEFAULT_SETTINGS, extra: 1 }],
    ["a number in a text field", { gameName: 5, vibe: "pirate" }, { ...DEFAULT_SETTINGS, vibe: "pirate" }],
    ["a text in a switch", { showPopup: "no" }, DEFAULT_SETTINGS],
    ["null in a text field", { voiceHotkey: null }, DEFAULT_SETTINGS],
    ["an object in a text field", { apiKey: {} }, DEFAULT_SETTINGS],
  ])("lays %s over the defaults", (_, stored, expected) => {
    const settings = readPreviewSettings(storageWith(JSON.stringify(stored)));
    expect(settings).toEqual(expected);
    expect(settings).not.toBe(DEFAULT_SETTINGS);
  });

  it("keeps a stored __proto__ member as plain data", () => {
    const settings = readPreviewSettings(storageWith('{"__proto__": {"polluted": true}, "gameName": "x"}'));
    expect(settings.gameName).toBe("x");
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
    expect(Object.getPrototypeOf(settings)).toBe(Object.prototype);
  });
});

describe("writePreviewSettings", () => {
  it("stores the settings as JSON with an empty API key", () => {
    const storage = storageWith(null);
    writePreviewSettings({ ...DEFAULT_SETTINGS, apiKey: "sk-secret", gameName: "Valorant" }, storage);
    const stored = JSON.parse(storage().getItem(PREVIEW_STORAGE_KEY)!);
    expect(stored).toEqual({ ...DEFAULT_SETTINGS, gameName: "Valorant" });
    expect(storage().getItem(PREVIEW_STORAGE_KEY)).not.toContain("sk-secret");
  });
});
