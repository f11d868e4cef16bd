// The home view. For now it holds the settings button and the two shortcut cards; the status
// strip, the last translation and the voice and vibe choosers join it later.
import { Icon } from "../controls/Icon";
import { ShortcutCard } from "../controls/ShortcutCard";
import type { AppSettings, AppStatusPayload, TranslationPayload } from "../types";

export interface HomePageProps {
  settings: AppSettings;
  status: AppStatusPayload;
  translation: TranslationPayload | null;
  onOpenSettings: () => void;
  onUpdate: (change: Partial<AppSettings>) => void;
  onNotice: (text: string) => void;
}

export function HomePage({ settings, onOpenSettings, onUpdate }: HomePageProps) {
  return (
    <div class="page home-page">
      <div class="topbar">
        <button type="button" class="icon-button" aria-label="Open settings" onClick={onOpenSettings}>
          <Icon name="settings" size={20} />
        </button>
      </div>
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
    </div>
  );
}
