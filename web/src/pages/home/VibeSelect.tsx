import { Icon } from "../../controls/Icon";
import { VIBE_OPTIONS } from "./options";

export interface VibeSelectProps {
  value: string;
  onChange: (vibe: string) => void;
}

export function VibeSelect({ value, onChange }: VibeSelectProps) {
  return (
    <label class="compact-select">
      <Icon name="flame" size={17} />
      <select
        aria-label="Vibe"
        value={value}
        onInput={(event) => {
          const chosen = event.currentTarget.value;
          // The select shows what it is given; the shell's answer decides what that is.
          event.currentTarget.value = value;
          onChange(chosen);
        }}
      >
        {VIBE_OPTIONS.map((option) => (
          <option key={option.id} value={option.id}>
            {option.label}
          </option>
        ))}
      </select>
      <span class="compact-select-chevron">
        <Icon name="down" size={14} />
      </span>
    </label>
  );
}
