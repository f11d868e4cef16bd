// The page's side of the desktop shell: the bridge object `window.__desktop` that the program
// defines at document start, and the few operations the page needs of it.

export type Unlisten = () => Promise<void> | void;

export interface DesktopBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
}

declare global {
  interface Window {
    __desktop?: DesktopBridge;
  }
}

function bridge(): DesktopBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__desktop;
}

/** True when the page runs in one of the application's windows. */
export function isDesktopShell(): boolean {
  return bridge() != null;
}

/** Invokes a command; fails with the rejection value (a text for the program's commands). */
export function invoke<T>(command: string, args?: Record<string, unknown>): Promise<T> {
  const desktop = bridge();
  if (!desktop) return Promise.reject(new Error("The desktop shell is not available."));
  try {
    return Promise.resolve(desktop.invoke(command, args)) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

/** Subscribes to an event for any sender; completes with the way to unsubscribe. */
export function listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  const desktop = bridge();
  if (!desktop) return Promise.reject(new Error("The desktop shell is not available."));
  try {
    return Promise.resolve(desktop.listen(event, handler as (payload: unknown) => void));
  } catch (error) {
    return Promise.reject(error);
  }
}

/**
 * Ends subscriptions once every one of them has been confirmed or refused, so that none made
 * later than the others is left behind.
 */
export async function unsubscribeAll(subscriptions: Promise<Unlisten>[]): Promise<void> {
  const settled = await Promise.allSettled(subscriptions);
  await Promise.allSettled(
    settled.map(async (outcome) => {
      if (outcome.status === "fulfilled") await outcome.value();
    }),
  );
}

/**
 * Opens an address with the system's default handler (the user's browser). A failure changes
 * nothing and is not reported.
 */
export async function openExternal(url: string): Promise<void> {
  try {
    if (isDesktopShell()) {
      await invoke("plugin:opener|open_url", { url });
    } else {
      window.open(url, "_blank", "noopener,noreferrer");
    }
  } catch {
    // Nothing to tell the user: the link simply does not open.
  }
}
