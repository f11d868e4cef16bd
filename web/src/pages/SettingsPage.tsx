// The settings view: the game profile, the audio routing, the OpenAI account and the footer.
// It keeps no settings of its own: every edit goes to the shell as a one-key change.
import { DeviceSelect } from "../controls/DeviceSelect";
import { Field } from "../controls/Field";
import { HotkeyButton } from "../controls/HotkeyButton";
import { Icon } from "../controls/Icon";
import { SettingsSection } from "../controls/SettingsSection";
import { ToggleRow } from "../controls/ToggleRow";
import { openExternal } from "../desktop";
import type { AppSettings, AudioDeviceList, SaveState } from "../types";
import { ApiKeyField } from "./settings/ApiKeyField";
import { SettingsFooter } from "./settings/SettingsFooter";
import {
  API_KEY_PAGE_URL,
  DEFAULT_REWRITE_PROMPT,
  GAME_NAME_MAX_LENGTH,
  MAKER_SITE_URL,
} from "./settings/text";
import { clipToLength, showInInput } from "./settings/textEdits";

export interface SettingsPageProps {
  settings: AppSettings;
  devices: AudioDeviceList;
  saveState: SaveState;
  onBack: () => void;
  onUpdate: (change: Partial<AppSettings>) => void;
  onRefreshDevices: () => void;
  onNotice: (text: string) => void;
  onCheckForUpdates: () => void;
  checkingForUpdates: boolean;
}

export const SAVE_LABELS: Record<SaveState, string> = {
  idle: "Changes save automatically",
  saving: "Saving…",
  saved: "Changes save automatically",
  error: "Not saved",
};

export function SettingsPage({
  settings,
  devices,
  saveState,
  onBack,
  onUpdate,
  onRefreshDevices,
  onCheckForUpdates,
  checkingForUpdates,
}: SettingsPageProps) {
  const refresh = (
    <button type="button" class="text-button" onClick={onRefreshDevices}>
      <Icon name="refresh" size={15} />
      Refresh
    </button>
  );

  return (
    <div class="page settings-page">
      <header class="settings-header">
        <button type="button" class="back-button" onClick={onBack}>
          <Icon name="back" size={16} />
          Back
        </button>
        <div class="settings-title">
          <h1>Settings</h1>
          <span class={`save-state save-${saveState}`}>{SAVE_LABELS[saveState]}</span>
        </div>
        <span class="header-spacer" />
      </header>

      <SettingsSection icon="game" title="Game profile" subtitle="Shortcuts Quorvane uses inside your game.">
        <Field label="Game name" hint="Improves recognition of game-specific names and terms.">
          <input
            type="text"
            value={settings.gameName}
            maxLength={GAME_NAME_MAX_LENGTH}
            placeholder="e.g. Valorant"
            onInput={(event) => {
              // The length limit also holds for text put in by a script or an input method.
              const gameName = clipToLength(event.currentTarget.value, GAME_NAME_MAX_LENGTH);
              showInInput(event.currentTarget, gameName);
              onUpdate({ gameName });
            }}
          />
        </Field>
        <div class="two-column">
          <Field label="In-game push to talk" hint="Held while translated audio plays.">
            <HotkeyButton
              value={settings.gamePttHotkey}
              onChange={(gamePttHotkey) => onUpdate({ gamePttHotkey })}
              allowClear
              emptyLabel="Not set"
            />
          </Field>
          <Field label="Open team chat" hint="Pressed before translated chat is typed.">
            <HotkeyButton
              value={settings.gameChatHotkey}
              onChange={(gameChatHotkey) => onUpdate({ gameChatHotkey })}
              allowClear
              emptyLabel="Not set"
            />
          </Field>
        </div>
      </SettingsSection>

      <SettingsSection
        icon="audio"
        title="Audio routing"
        subtitle="Choose what Quorvane listens to and where its voice is sent."
        action={refresh}
      >
        <div class="two-column">
          <Field label="Microphone">
            <DeviceSelect
              value={settings.inputDevice}
              devices={devices.inputs}
              defaultDevice={devices.defaultInput}
              onChange={(inputDevice) => onUpdate({ inputDevice })}
            />
          </Field>
          <Field label="Voice output">
            <DeviceSelect
              value={settings.outputDevice}
              devices={devices.outputs}
              defaultDevice={devices.defaultOutput}
              onChange={(outputDevice) => onUpdate({ outputDevice })}
            />
          </Field>
        </div>
        <ToggleRow
          label="Monitor translated voice"
          description="Also play translated audio through your default speakers or headset."
          checked={settings.hearOutput}
          onChange={(hearOutput) => onUpdate({ hearOutput })}
        />
        <ToggleRow
          label="Show voice translation popup"
          description="Show spoken translations in a non-focusable top-left overlay."
          checked={settings.showPopup}
          onChange={(showPopup) => onUpdate({ showPopup })}
        />
      </SettingsSection>

      <SettingsSection icon="key" title="OpenAI" subtitle="Requests go directly from this app to OpenAI.">
        <ApiKeyField
          value={settings.apiKey}
          onChange={(apiKey) => onUpdate({ apiKey })}
          onCreateKey={() => void openExternal(API_KEY_PAGE_URL)}
        />
        <Field label="Custom rewrite instructions" hint="Leave blank to use Quorvane's balanced default.">
          <textarea
            rows={7}
            value={settings.customPrompt}
            placeholder={DEFAULT_REWRITE_PROMPT}
            onInput={(event) => onUpdate({ customPrompt: event.currentTarget.value })}
          />
        </Field>
      </SettingsSection>

      <SettingsFooter
        checkingForUpdates={checkingForUpdates}
        onCheckForUpdates={onCheckForUpdates}
        onOpenSite={() => void openExternal(MAKER_SITE_URL)}
      />
    </div>
  );
}
