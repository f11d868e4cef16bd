// The update flow of the main window: the automatic check after the first settings load, the
// manual check, "Remind me later" and "Update now" (flush the settings, download, install,
// restart). Only in the desktop shell.
import { createElement, type ComponentChildren } from "preact";
import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { isDesktopShell } from "../desktop";
import { errorText } from "../errors";
import type { SaveQueue } from "../saveQueue";
import type { AppSettings } from "../types";
import { checkUpdate, closeUpdate, downloadAndInstall, restartApp, type UpdateHandle } from "../updater";
import { UpdateNotice, type UpdateState } from "./UpdateNotice";

export const AUTO_CHECK_DELAY_MS = 1500;
export const PREVIEW_UPDATES = "Update checks are available in the desktop app.";
export const UP_TO_DATE = "Quorvane is up to date.";
export const CHECK_FAILED_PREFIX = "Could not check for updates. ";
export const INSTALL_FAILED_PREFIX = "Could not install the update. ";

/** What the flow needs of the shell. */
export interface UpdateFlowShell {
  settings: AppSettings | null;
  queue: SaveQueue<AppSettings>;
  lastSaved: { readonly current: AppSettings | null };
  showNotice: (text: string) => void;
}

export interface UpdateFlow {
  /** The update notice to show above the page, or null. */
  updateNotice: ComponentChildren | null;
  checkingForUpdates: boolean;
  checkForUpdates: (silent?: boolean) => void;
  availableUpdate: UpdateHandle | null;
  updateState: UpdateState;
  downloadProgress: number | null;
  dismissUpdate: () => void;
  installUpdate: () => void;
}

// Closing is the updater's business; a failure leaves nothing for the user to do.
function closeQuietly(handle: UpdateHandle): void {
  void closeUpdate(handle).catch(() => {});
}

export function useUpdateFlow(shell: UpdateFlowShell): UpdateFlow {
  const { settings, queue, lastSaved, showNotice } = shell;
  const [availableUpdate, setAvailableUpdate] = useState<UpdateHandle | null>(null);
  const [updateState, setUpdateStateValue] = useState<UpdateState>("idle");
  const [downloadProgress, setDownloadProgress] = useState<number | null>(null);

  // Read by the operations at the moment they run, whatever render created them.
  const updateHandle = useRef<UpdateHandle | null>(null);
  const state = useRef<UpdateState>("idle");
  const checkRunning = useRef(false);
  const autoCheckDone = useRef(false);
  const autoCheckTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const latestSettings = useRef(settings);
  latestSettings.current = settings;

  const setUpdateState = useCallback((next: UpdateState) => {
    state.current = next;
    setUpdateStateValue(next);
  }, []);

  const setHandle = useCallback((handle: UpdateHandle | null) => {
    updateHandle.current = handle;
    setAvailableUpdate(handle);
  }, []);

  const checkForUpdates = useCallback(
    (silent = false) => {
      if (!isDesktopShell()) {
        if (!silent) showNotice(PREVIEW_UPDATES);
        return;
      }
      // One check at a time; and none while an install runs, since a check's answer would
      // close the handle being installed.
      if (checkRunning.current || state.current === "downloading" || state.current === "installing") {
        return;
      }
      checkRunning.current = true;
      setUpdateState("checking");
      checkUpdate()
        .then(
          (answer) => {
            const previous = updateHandle.current;
            setHandle(answer);
            if (previous !== null && previous.rid !== answer?.rid) closeQuietly(previous);
            if (answer === null && !silent) showNotice(UP_TO_DATE);
          },
          (failure) => {
            if (!silent) showNotice(CHECK_FAILED_PREFIX + errorText(failure));
          },
        )
        .finally(() => {
          checkRunning.current = false;
          setUpdateState("idle");
        });
    },
    [setHandle, setUpdateState, showNotice],
  );

  const dismissUpdate = useCallback(() => {
    const taken = updateHandle.current;
    setHandle(null);
    if (taken !== null) closeQuietly(taken);
  }, [setHandle]);

  const installUpdate = useCallback(() => {
    const handle = updateHandle.current;
    if (handle === null || state.current !== "idle") return;
    setUpdateState("downloading");
    setDownloadProgress(0);
    let received = 0;
    let total = 0;
    const run = async () => {
      const current = latestSettings.current;
      if (current !== null && current !== lastSaved.current) queue.enqueue(current);
      await queue.whenIdle();
      await downloadAndInstall(handle, (event) => {
        if (event.event === "Started") {
          total = event.contentLength ?? 0;
        } else if (event.event === "Progress") {
          received += event.chunkLength;
          setDownloadProgress(total > 0 ? Math.min(100, Math.round((received * 100) / total)) : null);
        } else {
          setUpdateState("installing");
          setDownloadProgress(100);
        }
      });
      await restartApp();
    };
    run().catch((failure) => {
      setUpdateState("idle");
      setDownloadProgress(null);
      showNotice(INSTALL_FAILED_PREFIX + errorText(failure));
    });
  }, [lastSaved, queue, setUpdateState, showNotice]);

  // The automatic check: once per page load, 1,500 ms after the settings first arrive; later
  // edits do not move it.
  const settingsPresent = settings !== null;
  useEffect(() => {
    if (!settingsPresent || autoCheckDone.current || !isDesktopShell()) return;
    autoCheckDone.current = true;
    autoCheckTimer.current = setTimeout(() => checkForUpdates(true), AUTO_CHECK_DELAY_MS);
  }, [settingsPresent, checkForUpdates]);
  useEffect(() => () => clearTimeout(autoCheckTimer.current), []);

  const updateNotice =
    availableUpdate === null
      ? null
      : createElement(UpdateNotice, {
          version: availableUpdate.version,
          state: updateState,
          progress: downloadProgress,
          onInstall: installUpdate,
          onDismiss: dismissUpdate,
        });

  return {
    updateNotice,
    checkingForUpdates: updateState === "checking",
    checkForUpdates,
    availableUpdate,
    updateState,
    downloadProgress,
    dismissUpdate,
    installUpdate,
  };
}
