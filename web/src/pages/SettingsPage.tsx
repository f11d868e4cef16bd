// The settings view. For now it holds its header with the save label; the sections and the
// footer join it later.
import { Icon } from "../controls/Icon";
import type { AppSettings, AudioDeviceList, SaveState } from "../types";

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

const SAVE_LABELS: Record<SaveState, string> = {
  idle: "Changes save automatically",
  saving: "Saving…",
  saved: "Changes save automatically",
  error: "Not saved",
};

export function SettingsPage({ saveState, onBack }: SettingsPageProps) {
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
    </div>
  );
}
