// Records exchanged with the native side, with the JSON keys it uses.

export interface AppSettings {
  version: number;
  voiceHotkey: string;
  chatHotkey: string;
  gameName: string;
  gamePttHotkey: string;
  gameChatHotkey: string;
  inputDevice: string;
  outputDevice: string;
  hearOutput: boolean;
  showPopup: boolean;
  apiKey: string;
  voice: string;
  vibe: string;
  customPrompt: string;
  translationModel: string;
  transcriptionModel: string;
  ttsModel: string;
}

export type TranslationMode = "voice" | "chat";

export interface AppStatusPayload {
  phase: string;
  message: string;
  mode: TranslationMode | null;
}

export interface TranslationPayload {
  transcript: string;
  translation: string;
  mode: TranslationMode;
}

export interface AudioDeviceList {
  inputs: string[];
  outputs: string[];
  defaultInput: string | null;
  defaultOutput: string | null;
}

export type SaveState = "idle" | "saving" | "saved" | "error";
