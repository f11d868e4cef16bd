import type { ComponentChildren } from "preact";

export interface FieldProps {
  label: string;
  hint?: ComponentChildren;
  children: ComponentChildren;
}

/** A label around its control, so a click on the text activates or focuses the control. */
export function Field({ label, hint, children }: FieldProps) {
  return (
    <label class="field">
      <span class="field-label">{label}</span>
      {children}
      {hint != null && <span class="field-hint">{hint}</span>}
    </label>
  );
}
