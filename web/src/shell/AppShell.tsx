import { useLayoutEffect } from "preact/hooks";
import { HomePage } from "../pages/HomePage";
import { SettingsPage } from "../pages/SettingsPage";
import { Notice } from "./Notice";
import { useAppShell } from "./useAppShell";
import { useUpdateFlow } from "./updateFlow";

/** The main window: the loading and start-up error screens, then the notices and one page. */
export function AppShell() {
  const shell = useAppShell();
  const update = useUpdateFlow();
  const loaded = shell.settings !== null;
  useLayoutEffect(() => {
    if (loaded) markSettingsShown();
  }, [loaded]);

  if (shell.settings === null) {
    return (
      <main class="app-shell loading-shell">
        <div class="brand-mark loading-mark">
          <img src="/logo.png" alt="" />
        </div>
        {shell.startupError === null ? (
          <>
            <div class="loading-line" />
            <div class="loading-line short" />
          </>
        ) : (
          <div class="startup-error" role="alert">
            <p>{shell.startupError}</p>
            <button type="button" class="secondary-button" onClick={shell.retryLoad}>
              Try again
            </button>
          </div>
        )}
      </main>
    );
  }

  return (
    <main class="app-shell">
      {shell.noticeText !== null && (
        <Notice
          text={shell.noticeText}
          aboveUpdate={update.updateNotice != null}
          onDismiss={shell.dismissNotice}
        />
      )}
      {update.updateNotice}
      {shell.page === "home" ? (
        <HomePage
          settings={shell.settings}
          status={shell.status}
          translation={shell.translation}
          onOpenSettings={() => shell.setPage("settings")}
          onUpdate={shell.applySettingsChange}
          onNotice={shell.showNotice}
        />
      ) : (
        <SettingsPage
          settings={shell.settings}
          devices={shell.devices}
          saveState={shell.saveState}
          onBack={() => shell.setPage("home")}
          onUpdate={shell.applySettingsChange}
          onRefreshDevices={shell.refreshDevices}
          onNotice={shell.showNotice}
          onCheckForUpdates={() => update.checkForUpdates(false)}
          checkingForUpdates={update.checkingForUpdates}
        />
      )}
    </main>
  );
}

export const SETTINGS_SHOWN_MARK = "settings-shown";

/**
 * Marks the frame that first shows the settings on the page's own clock, once: what a start-up
 * is measured to (bench/startup.sh reads it from the performance timeline).
 */
function markSettingsShown() {
  if (performance.getEntriesByName(SETTINGS_SHOWN_MARK).length > 0) return;
  requestAnimationFrame(() => {
    if (performance.getEntriesByName(SETTINGS_SHOWN_MARK).length === 0) {
      performance.mark(SETTINGS_SHOWN_MARK);
    }
  });
}
