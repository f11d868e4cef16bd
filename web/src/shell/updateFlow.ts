// The update flow's state in the shell. Update checks and installs are not part of this build
// yet: the flow stays idle and shows no update notice.
import type { ComponentChildren } from "preact";

export interface UpdateFlow {
  /** The update notice to show above the page, or null. */
  updateNotice: ComponentChildren | null;
  checkingForUpdates: boolean;
  checkForUpdates: (silent?: boolean) => void;
}

export function useUpdateFlow(): UpdateFlow {
  return { updateNotice: null, checkingForUpdates: false, checkForUpdates: () => {} };
}
