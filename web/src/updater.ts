// The page's side of the updater service: check, download-and-install with its progress events,
// close of a handle, and the process restart.
import { invoke, listen } from "./desktop";

export const UPDATE_CHECK_TIMEOUT_MS = 15000;

/** A newer version found by a check; `rid` names the updater's resource behind it. */
export interface UpdateHandle {
  rid: number;
  version: string;
  currentVersion: string;
  notes: string;
}

export type DownloadEvent =
  | { event: "Started"; contentLength: number | null }
  | { event: "Progress"; chunkLength: number }
  | { event: "Finished" };

type DownloadPayload = DownloadEvent & { rid: number };

/** Completes with null when there is no newer version. */
export function checkUpdate(timeoutMs = UPDATE_CHECK_TIMEOUT_MS): Promise<UpdateHandle | null> {
  return invoke<UpdateHandle | null>("plugin:updater|check", { timeout: timeoutMs });
}

/** Downloads, verifies and installs the update; `onEvent` hears its events in order. */
export async function downloadAndInstall(
  handle: UpdateHandle,
  onEvent: (event: DownloadEvent) => void,
): Promise<void> {
  const unlisten = await listen<DownloadPayload>("updater-download", (payload) => {
    if (payload.rid === handle.rid) onEvent(payload);
  });
  try {
    await invoke("plugin:updater|download_and_install", { rid: handle.rid });
  } finally {
    await unlisten();
  }
}

export function closeUpdate(handle: UpdateHandle): Promise<void> {
  return invoke<void>("plugin:resources|close", { rid: handle.rid });
}

/** Starts the application again; completes only when that failed. */
export function restartApp(): Promise<void> {
  return invoke<void>("plugin:process|restart");
}
