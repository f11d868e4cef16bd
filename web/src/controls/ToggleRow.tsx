export interface ToggleRowProps {
  checked: boolean;
  onChange: (checked: boolean) => void;
  label: string;
  description: string;
}

export function ToggleRow({ checked, onChange, label, description }: ToggleRowProps) {
  return (
    <label class="toggle-row">
      <span class="toggle-copy">
        <strong>{label}</strong>
        <span class="toggle-description">{description}</span>
      </span>
      <input
        type="checkbox"
        class="toggle-input"
        checked={checked}
        onChange={(event) => {
          const next = event.currentTarget.checked;
          // The switch shows the state it is given; the owner decides whether it changes.
          event.currentTarget.checked = checked;
          onChange(next);
        }}
      />
      <span class="toggle" aria-hidden="true">
        <span class="toggle-knob" />
      </span>
    </label>
  );
}
