// Helpers that keep the page's copy of the settings in step with the native store.
import { failureMessage } from "./errors";

export const SETTINGS_INITIALIZING = "SETTINGS_INITIALIZING";
export const INITIALIZATION_TIMEOUT_MESSAGE = "Settings initialization timed out. Please try again.";

/**
 * The replacement when `current` is the very object that was sent, otherwise `current`: a reply
 * may replace what is on screen only if nothing was edited since.
 */
export function replaceIfSame<T>(current: T, sent: T, replacement: T): T {
  return Object.is(current, sent) ? replacement : current;
}

export interface RetryOptions {
  maxAttempts?: number;
  retryDelayMs?: number;
  wait?: (ms: number) => Promise<void>;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Runs the load again while the store answers that it is still initialising. */
export async function retryWhileInitializing<T>(
  load: () => Promise<T>,
  { maxAttempts = 300, retryDelayMs = 100, wait = sleep }: RetryOptions = {},
): Promise<T> {
  for (let attempt = 1; attempt <= maxAttempts; attempt++) {
    try {
      return await load();
    } catch (failure) {
      if (failureMessage(failure) !== SETTINGS_INITIALIZING) throw failure;
      if (attempt === maxAttempts) break;
      await wait(retryDelayMs);
    }
  }
  throw new Error(INITIALIZATION_TIMEOUT_MESSAGE);
}

export interface AfterSettingsLoaders<D> {
  loadAudioDevices: () => Promise<D>;
}

export interface AfterSettingsHandlers<D> {
  onAudioDevices: (devices: D) => void;
  onError: (failure: unknown) => void;
}

/** Starts the loads that follow the settings and hands their results on. */
export function loadAfterSettings<D>(
  loaders: AfterSettingsLoaders<D>,
  handlers: AfterSettingsHandlers<D>,
): void {
  let pending: Promise<D>;
  try {
    pending = Promise.resolve(loaders.loadAudioDevices());
  } catch (failure) {
    handlers.onError(failure);
    return;
  }
  pending.then(handlers.onAudioDevices, handlers.onError);
}
