import { Icon } from "../controls/Icon";

export interface NoticeProps {
  text: string;
  aboveUpdate: boolean;
  onDismiss: () => void;
}

export function Notice({ text, aboveUpdate, onDismiss }: NoticeProps) {
  return (
    <div class={aboveUpdate ? "notice notice-above-update" : "notice"} role="alert">
      <Icon name="warning" size={18} />
      <span class="notice-text">{text}</span>
      <button type="button" class="notice-dismiss" aria-label="Dismiss" onClick={onDismiss}>
        <Icon name="close" size={16} />
      </button>
    </div>
  );
}
