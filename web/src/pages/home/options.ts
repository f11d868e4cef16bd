// The voice and vibe choices of the home view, with their display labels. The ids are the ones
// the native side accepts; the order is the order shown.

export interface Option {
  id: string;
  label: string;
}

export const VOICE_OPTIONS: readonly Option[] = Object.freeze([
  { id: "onyx", label: "Onyx" },
  { id: "cedar", label: "Cedar" },
  { id: "marin", label: "Marin" },
  { id: "alloy", label: "Alloy" },
  { id: "ash", label: "Ash" },
  { id: "ballad", label: "Ballad" },
  { id: "coral", label: "Coral" },
  { id: "echo", label: "Echo" },
  { id: "fable", label: "Fable" },
  { id: "nova", label: "Nova" },
  { id: "sage", label: "Sage" },
  { id: "shimmer", label: "Shimmer" },
  { id: "verse", label: "Verse" },
]);

export const VIBE_OPTIONS: readonly Option[] = Object.freeze([
  { id: "none", label: "None" },
  { id: "smooth-jazz-dj", label: "Smooth Jazz DJ" },
  { id: "cowboy", label: "Cowboy" },
  { id: "cheerleader", label: "Cheerleader" },
  { id: "old-timey", label: "Old-Timey" },
  { id: "emo-teenager", label: "Emo Teenager" },
  { id: "serene", label: "Serene" },
  { id: "auctioneer", label: "Auctioneer" },
  { id: "dramatic", label: "Dramatic" },
  { id: "pirate", label: "Pirate" },
  { id: "mad-scientist", label: "Mad Scientist" },
  { id: "medieval-knight", label: "Medieval Knight" },
  { id: "connoisseur", label: "Connoisseur" },
  { id: "gourmet-chef", label: "Gourmet Chef" },
  { id: "nyc-cabbie", label: "NYC Cabbie" },
  { id: "chill-surfer", label: "Chill Surfer" },
  { id: "eternal-optimist", label: "Eternal Optimist" },
]);

/** Voices whose preview ships with the page; the others are fetched from the remote folder. */
export const EMBEDDED_PREVIEWS: ReadonlySet<string> = new Set(["cedar", "marin"]);

/** The remote folder of the other voices' previews (the page's media policy admits its host). */
export const PREVIEW_FOLDER = "https://quorvane-voices.s3.amazonaws.com/previews";

/** Where the preview of a voice of `VOICE_OPTIONS` is played from. */
export function previewAddress(voice: string): string {
  return EMBEDDED_PREVIEWS.has(voice) ? `/sounds/${voice}.mp3` : `${PREVIEW_FOLDER}/${voice}.mp3`;
}

/** The row shown as current: the one with this id, or the first when none has it. */
export function currentVoice(id: string): Option {
  return VOICE_OPTIONS.find((option) => option.id === id) ?? VOICE_OPTIONS[0];
}
