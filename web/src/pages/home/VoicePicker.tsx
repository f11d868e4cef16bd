import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { Icon } from "../../controls/Icon";
import { currentVoice, VOICE_OPTIONS } from "./options";
import { useVoicePreview } from "./useVoicePreview";

export interface VoicePickerProps {
  value: string;
  onChange: (voice: string) => void;
  onNotice: (text: string) => void;
}

/** The voice chooser: a toggle over a list of voices, each with its preview button. */
export function VoicePicker({ value, onChange, onNotice }: VoicePickerProps) {
  const [open, setOpen] = useState(false);
  const { playingPreview, playVoicePreview, stopVoicePreview } = useVoicePreview(onNotice);
  const root = useRef<HTMLDivElement>(null);
  const toggle = useRef<HTMLButtonElement>(null);
  const current = currentVoice(value);

  const close = () => {
    stopVoicePreview();
    setOpen(false);
  };
  const closeRef = useRef(close);
  closeRef.current = close;

  // Layout effect, so the listeners are in place before the next press can arrive.
  useLayoutEffect(() => {
    if (!open) return;
    const onPointerDown = (event: Event) => {
      if (!root.current?.contains(event.target as Node)) closeRef.current();
    };
    // Bubble phase on the window: a recording shortcut recorder stops the key in the capture
    // phase, so its Escape ends only the recording.
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      const hadFocus = root.current?.contains(document.activeElement) ?? false;
      closeRef.current();
      if (hadFocus) toggle.current?.focus();
    };
    document.addEventListener("pointerdown", onPointerDown, true);
    window.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("pointerdown", onPointerDown, true);
      window.removeEventListener("keydown", onKeyDown);
    };
  }, [open]);

  const choose = (voice: string) => {
    const hadFocus = root.current?.contains(document.activeElement) ?? false;
    close();
    onChange(voice);
    if (hadFocus) toggle.current?.focus();
  };

  return (
    <div class="voice-picker" ref={root}>
      <button
        type="button"
        ref={toggle}
        class={open ? "voice-picker-toggle open" : "voice-picker-toggle"}
        aria-haspopup="dialog"
        aria-expanded={open ? "true" : "false"}
        onClick={() => (open ? close() : setOpen(true))}
      >
        <Icon name="wave" size={17} />
        <span class="voice-picker-label">{current.label}</span>
        <span class="voice-picker-chevron">
          <Icon name="down" size={14} />
        </span>
      </button>
      {open && (
        <div class="voice-options-list" role="dialog" aria-label="Choose and preview an AI voice">
          {VOICE_OPTIONS.map((option) => {
            const selected = option.id === current.id;
            const playing = option.id === playingPreview;
            return (
              <div key={option.id} class={selected ? "voice-option selected" : "voice-option"}>
                <button
                  type="button"
                  class="voice-option-select"
                  aria-current={selected ? "true" : undefined}
                  onClick={() => choose(option.id)}
                >
                  <span>{option.label}</span>
                  {selected && <Icon name="check" size={14} />}
                </button>
                <button
                  type="button"
                  class={playing ? "voice-demo-button playing" : "voice-demo-button"}
                  aria-pressed={playing ? "true" : "false"}
                  aria-label={`${playing ? "Stop" : "Play"} ${option.label} preview`}
                  onClick={() => playVoicePreview(option.id, option.label)}
                >
                  <Icon name={playing ? "pause" : "play"} size={12} />
                </button>
              </div>
            );
          })}
        </div>
      )}
    </div>
  );
}
