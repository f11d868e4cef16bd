import { APP_VERSION, MAKER_SITE_LABEL } from "./text";

export interface SettingsFooterProps {
  checkingForUpdates: boolean;
  onCheckForUpdates: () => void;
  onOpenSite: () => void;
}

export function SettingsFooter({ checkingForUpdates, onCheckForUpdates, onOpenSite }: SettingsFooterProps) {
  return (
    <footer class="settings-footer">
      <img src="/logo.png" alt="" />
      <span>{`Quorvane ${APP_VERSION}`}</span>
      <span aria-hidden="true">•</span>
      <button type="button" disabled={checkingForUpdates} onClick={onCheckForUpdates}>
        {checkingForUpdates ? "Checking…" : "Check for updates"}
      </button>
      <span aria-hidden="true">•</span>
      <button type="button" onClick={onOpenSite}>
        {MAKER_SITE_LABEL}
      </button>
    </footer>
  );
}
