import { useState } from "preact/hooks";
import { Field } from "../../controls/Field";
import { Icon } from "../../controls/Icon";
import { showInInput, trimWhiteSpace } from "./textEdits";

export interface ApiKeyFieldProps {
  value: string;
  onChange: (apiKey: string) => void;
  onCreateKey: () => void;
}

const LEADING_WHITE_SPACE = /^\p{White_Space}+/u;

/** The API key: masked unless revealed, and stored without white space at its ends. */
export function ApiKeyField({ value, onChange, onCreateKey }: ApiKeyFieldProps) {
  // Starts masked each time the view is shown; never saved.
  const [revealed, setRevealed] = useState(false);

  const hint = (
    <>
      Stored only on this computer. API usage fees apply.{" "}
      <button type="button" class="inline-link" onClick={onCreateKey}>
        Create a key
      </button>
    </>
  );

  return (
    <Field label="API key" hint={hint}>
      <div class="password-field">
        <input
          type={revealed ? "text" : "password"}
          value={value}
          placeholder="sk-…"
          spellcheck={false}
          autocomplete="off"
          onInput={(event) => {
            const input = event.currentTarget;
            const text = input.value;
            const trimmed = trimWhiteSpace(text);
            const leading = text.length - text.replace(LEADING_WHITE_SPACE, "").length;
            // Spaces typed at either end vanish at once, even when the key itself is unchanged.
            showInInput(input, trimmed, leading);
            onChange(trimmed);
          }}
        />
        <button
          type="button"
          class="password-toggle"
          aria-label="Show API key"
          aria-pressed={revealed}
          onClick={() => setRevealed((shown) => !shown)}
        >
          <Icon name={revealed ? "eyeOff" : "eye"} size={18} />
        </button>
      </div>
    </Field>
  );
}
