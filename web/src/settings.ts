import type { AppSettings } from "./types";

/** The settings defaults, as the native side has them; used by the browser preview mode. */
export const DEFAULT_SETTINGS: AppSettings = Object.freeze({
  version: 1,
  voiceHotkey: "Ctrl+Shift+G",
  chatHotkey: "Ctrl+Shift+C",
  gameName: "",
  gamePttHotkey: "",
  gameChatHotkey: "",
  inputDevice: "",
  outputDevice: "",
  hearOutput: true,
  showPopup: true,
  apiKey: "",
  voice: "onyx",
  vibe: "none",
  customPrompt: "",
  translationModel: "gpt-5.6-terra",
  transcriptionModel: "gpt-4o-mini-transcribe",
  ttsModel: "gpt-4o-mini-tts",
});

/** Local-storage key of the settings outside the desktop shell. */
export const PREVIEW_STORAGE_KEY = "quorvane-preview";

function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  const prototype = Object.getPrototypeOf(value);
  return prototype === Object.prototype || prototype === null;
}

/**
 * The preview mode's settings: the stored object laid over the defaults. A stored member whose
 * type differs from its default's is left out, so the views always get the types they show;
 * anything unreadable gives the defaults.
 */
export function readPreviewSettings(storage: () => Storage = () => window.localStorage): AppSettings {
  let stored: unknown;
  try {
    const text = storage().getItem(PREVIEW_STORAGE_KEY);
    if (text === null) return DEFAULT_SETTINGS;
    stored = JSON.parse(text);
  } catch {
    return DEFAULT_SETTINGS;
  }
  if (!isPlainObject(stored)) return DEFAULT_SETTINGS;
  const defaults = DEFAULT_SETTINGS as unknown as Record<string, unknown>;
  const kept = Object.entries(stored).filter(
    ([key, value]) => !Object.hasOwn(defaults, key) || typeof value === typeof defaults[key],
  );
  return Object.fromEntries([...Object.entries(defaults), ...kept]) as unknown as AppSettings;
}

/**
 * Stores the preview mode's settings. The API key is a secret and browser storage keeps it in
 * the clear, so an empty key is stored in its place; the key lives only in the open page.
 */
export function writePreviewSettings(
  settings: AppSettings,
  storage: () => Storage = () => window.localStorage,
): void {
  storage().setItem(PREVIEW_STORAGE_KEY, JSON.stringify({ ...settings, apiKey: "" }));
}
