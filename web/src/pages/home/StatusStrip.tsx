import type { AppStatusPayload } from "../../types";

/** What the engine is doing; the message is outside text and is shown as text only. */
export function StatusStrip({ status }: { status: AppStatusPayload }) {
  return (
    <div class={`status-strip status-${status.phase}`} role="status">
      <span class="status-dot" />
      <span class="status-message">{status.message}</span>
      {status.mode != null && <span class="status-mode">{status.mode}</span>}
    </div>
  );
}
