import { useRef } from "preact/hooks";
import { Icon } from "../controls/Icon";
import { useRoomAtTheBottom } from "./noticeRoom";

export type UpdateState = "idle" | "checking" | "downloading" | "installing";

interface UpdateNoticeProps {
  version: string;
  state: UpdateState;
  progress: number | null;
  onInstall: () => void;
  onDismiss: () => void;
}

export function installLabel(state: UpdateState, progress: number | null): string {
  if (state === "downloading") return progress === null ? "Downloading…" : `Downloading ${progress}%`;
  if (state === "installing") return "Installing…";
  return "Update now";
}

/** The announcement of a found update, above whichever page shows. */
export function UpdateNotice({ version, state, progress, onInstall, onDismiss }: UpdateNoticeProps) {
  const busy = state !== "idle";
  const notice = useRef<HTMLDivElement>(null);
  useRoomAtTheBottom(notice);
  return (
    <div class="update-notice" role="status" ref={notice}>
      <Icon name="spark" size={19} />
      <div class="update-notice-text">
        <strong>Quorvane {version} is available.</strong>
        <small>The update will be cryptographically verified before installation.</small>
      </div>
      <button type="button" class="primary-button" disabled={busy} onClick={onInstall}>
        {installLabel(state, progress)}
      </button>
      <button
        type="button"
        class="update-dismiss"
        aria-label="Remind me later"
        disabled={busy}
        onClick={onDismiss}
      >
        <Icon name="close" size={16} />
      </button>
    </div>
  );
}
