import { useCallback, useLayoutEffect, useRef, useState } from "preact/hooks";
import { EMBEDDED_PREVIEWS, previewAddress } from "./options";

/** One started preview: its audio element, and what must be undone when it stops. */
interface Preview {
  voice: string;
  audio: HTMLAudioElement;
  /** Set while an embedded preview is being fetched. */
  fetching: AbortController | null;
  blobUrl: string | null;
}

export interface VoicePreview {
  playingPreview: string | null;
  playVoicePreview: (voice: string, label: string) => void;
  stopVoicePreview: () => void;
}

function release(preview: Preview) {
  const { audio } = preview;
  audio.onended = null;
  audio.onerror = null;
  preview.fetching?.abort();
  preview.fetching = null;
  audio.pause();
  try {
    audio.currentTime = 0;
  } catch {
    // An element that never loaded has nothing to rewind.
  }
  if (preview.blobUrl !== null) URL.revokeObjectURL(preview.blobUrl);
  preview.blobUrl = null;
}

/**
 * The voice preview player shared by the chooser's rows: at most one preview plays, and a
 * preview that is stopped or replaced reports nothing more.
 */
export function useVoicePreview(onNotice: (text: string) => void): VoicePreview {
  const [playingPreview, setPlayingPreview] = useState<string | null>(null);
  const current = useRef<Preview | null>(null);
  const noticeRef = useRef(onNotice);
  noticeRef.current = onNotice;

  const stopVoicePreview = useCallback(() => {
    const preview = current.current;
    current.current = null;
    if (preview !== null) release(preview);
    setPlayingPreview(null);
  }, []);

  const playVoicePreview = useCallback(
    (voice: string, label: string) => {
      const previous = current.current;
      stopVoicePreview();
      if (previous?.voice === voice) return;

      const audio = new Audio();
      audio.preload = "auto";
      const preview: Preview = { voice, audio, fetching: null, blobUrl: null };
      const isCurrent = () => current.current === preview;
      const ended = () => {
        if (!isCurrent()) return;
        current.current = null;
        release(preview);
        setPlayingPreview(null);
      };
      const failed = () => {
        if (!isCurrent()) return;
        current.current = null;
        release(preview);
        setPlayingPreview(null);
        noticeRef.current(`Could not play the ${label} voice preview.`);
      };
      const start = (src: string) => {
        audio.onended = ended;
        audio.onerror = failed;
        audio.src = src;
        try {
          Promise.resolve(audio.play()).catch(failed);
        } catch {
          failed();
        }
      };

      current.current = preview;
      setPlayingPreview(voice);

      const address = previewAddress(voice);
      if (!EMBEDDED_PREVIEWS.has(voice)) {
        start(address);
        return;
      }
      // The web view plays no media from the program's own scheme, so an embedded preview is
      // fetched and played from a Blob URL.
      const fetching = new AbortController();
      preview.fetching = fetching;
      fetch(address, { signal: fetching.signal })
        .then((response) => {
          if (!response.ok) throw new Error(`HTTP ${response.status}`);
          return response.blob();
        })
        .then(
          (blob) => {
            if (!isCurrent()) return;
            preview.fetching = null;
            preview.blobUrl = URL.createObjectURL(blob);
            start(preview.blobUrl);
          },
          () => failed(),
        );
    },
    [stopVoicePreview],
  );

  // Leaving the view stops the preview.
  useLayoutEffect(() => stopVoicePreview, [stopVoicePreview]);

  return { playingPreview, playVoicePreview, stopVoicePreview };
}
