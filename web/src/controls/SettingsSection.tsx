import type { ComponentChildren } from "preact";
import { Icon, type IconName } from "./Icon";

export interface SettingsSectionProps {
  icon: IconName;
  title: string;
  subtitle: string;
  action?: ComponentChildren;
  children: ComponentChildren;
}

export function SettingsSection({ icon, title, subtitle, action, children }: SettingsSectionProps) {
  return (
    <section class="settings-section">
      <div class="section-heading">
        <span class="section-icon">
          <Icon name={icon} size={20} />
        </span>
        <div class="section-titles">
          <h2>{title}</h2>
          <p>{subtitle}</p>
        </div>
        {action != null && <div class="section-action">{action}</div>}
      </div>
      <div class="section-body">{children}</div>
    </section>
  );
}
