import { Icon } from "../../controls/Icon";
import type { TranslationPayload } from "../../types";

/** The last transcript and its rewrite, as plain text: both come from outside. */
export function TranslationCard({ translation }: { translation: TranslationPayload | null }) {
  if (translation === null) {
    return (
      <div class="empty-translation">
        <Icon name="spark" />
        <span>Your latest translation will appear here.</span>
      </div>
    );
  }
  return (
    <section class="translation-card">
      <div class="translation-heading">
        <Icon name={translation.mode === "voice" ? "mic" : "chat"} size={15} />
        <span>Last translation</span>
      </div>
      <p class="transcript">{translation.transcript}</p>
      <div class="translation-arrow">
        <Icon name="arrowDown" size={15} />
      </div>
      <p class="translated">{translation.translation}</p>
    </section>
  );
}
