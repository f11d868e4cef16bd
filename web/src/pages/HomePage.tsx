// The home view: what the engine is doing, the last translation, the two push-to-talk
// shortcuts, and the voice and vibe. It keeps no settings: every change goes to `onUpdate`.
import { Icon } from "../controls/Icon";
import { ShortcutCard } from "../controls/ShortcutCard";
import type { AppSettings, AppStatusPayload, TranslationPayload } from "../types";
import { StatusStrip } from "./home/StatusStrip";
import { TranslationCard } from "./home/TranslationCard";
import { VibeSelect } from "./home/VibeSelect";
import { VoicePicker } from "./home/VoicePicker";

export interface HomePageProps {
  settings: AppSettings;
  status: AppStatusPayload;
  translation: TranslationPayload | null;
  onOpenSettings: () => void;
  onUpdate: (change: Partial<AppSettings>) => void;
  onNotice: (text: string) => void;
}

/** The engine is at work from the start of a recording to the end of its delivery. */
export function isWorking(phase: string): boolean {
  return phase !== "ready" && phase !== "error";
}

export function HomePage({
  settings,
  status,
  translation,
  onOpenSettings,
  onUpdate,
  onNotice,
}: HomePageProps) {
  // The engine trims the key before it tests it, so a blank key is no key.
  const needsKey = settings.apiKey.trim() === "";
  return (
    <div class="page home-page">
      <div class="topbar">
        <button type="button" class="icon-button" aria-label="Open settings" onClick={onOpenSettings}>
          <Icon name="settings" size={20} />
          {needsKey && <span class="attention-dot" />}
        </button>
      </div>
      <header class="hero">
        <div class={isWorking(status.phase) ? "hero-logo working" : "hero-logo"}>
          <img src="/logo.png" alt="Quorvane" />
        </div>
        <h1>Quorvane</h1>
        <p class="hero-copy">Translating hate to love with AI.</p>
      </header>
      {status.phase !== "ready" && <StatusStrip status={status} />}
      {needsKey && (
        <button type="button" class="setup-card" onClick={onOpenSettings}>
          <span class="setup-icon">
            <Icon name="key" />
          </span>
          <span class="setup-copy">
            <strong>Finish setup</strong>
            <small>Add your OpenAI API key to start translating.</small>
          </span>
          <Icon name="chevron" />
        </button>
      )}
      <section class="shortcut-grid" aria-label="Translation shortcuts">
        <ShortcutCard
          icon="mic"
          tint="cyan"
          title="Voice Hotkey"
          description="Press and hold to translate your speech and then speak."
          value={settings.voiceHotkey}
          onChange={(voiceHotkey) => onUpdate({ voiceHotkey })}
        />
        <ShortcutCard
          icon="chat"
          tint="lime"
          title="Chat Hotkey"
          description="Press and hold to translate your speech and then chat."
          value={settings.chatHotkey}
          onChange={(chatHotkey) => onUpdate({ chatHotkey })}
        />
      </section>
      <div class="home-controls">
        <div class="voice-control">
          <span class="field-kicker">VOICE</span>
          <VoicePicker value={settings.voice} onChange={(voice) => onUpdate({ voice })} onNotice={onNotice} />
        </div>
        <div class="vibe-control">
          <span class="field-kicker">VIBE</span>
          <VibeSelect value={settings.vibe} onChange={(vibe) => onUpdate({ vibe })} />
        </div>
      </div>
      <TranslationCard translation={translation} />
    </div>
  );
}
