import { HotkeyButton } from "./HotkeyButton";
import { Icon, type IconName } from "./Icon";

export interface ShortcutCardProps {
  icon: IconName;
  tint: "cyan" | "lime";
  title: string;
  description: string;
  value: string;
  onChange: (value: string) => void;
}

export function ShortcutCard({ icon, tint, title, description, value, onChange }: ShortcutCardProps) {
  return (
    <article class={`shortcut-card ${tint}`}>
      <div class="shortcut-card-copy">
        <span class="shortcut-icon">
          <Icon name={icon} size={20} />
        </span>
        <div>
          <h2>{title}</h2>
          <p>{description}</p>
        </div>
      </div>
      <HotkeyButton value={value} onChange={onChange} />
    </article>
  );
}
