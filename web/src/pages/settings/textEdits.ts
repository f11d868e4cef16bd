// How the settings view cleans what is typed into its text fields.

// The same set the program trims with (Unicode White_Space), so the page stores what the
// program would use.
const EDGE_WHITE_SPACE = /^\p{White_Space}+|\p{White_Space}+$/gu;

/** The text without white space at either end; white space inside stays. */
export function trimWhiteSpace(text: string): string {
  return text.replace(EDGE_WHITE_SPACE, "");
}

/**
 * The first `max` UTF-16 units of the text, as an input's length limit counts them, without
 * splitting a character made of two units.
 */
export function clipToLength(text: string, max: number): string {
  if (text.length <= max) return text;
  const last = text.charCodeAt(max - 1);
  const splitsPair = last >= 0xd800 && last <= 0xdbff;
  return text.slice(0, splitsPair ? max - 1 : max);
}

/**
 * Puts `shown` into the input when it differs from what the input holds, keeping the caret
 * where it was relative to the text that stayed (`removedBefore` units went away before it).
 */
export function showInInput(input: HTMLInputElement, shown: string, removedBefore = 0): void {
  if (input.value === shown) return;
  const caret = input.selectionStart;
  input.value = shown;
  if (caret !== null && document.activeElement === input) {
    const at = Math.min(Math.max(caret - removedBefore, 0), shown.length);
    input.setSelectionRange(at, at);
  }
}
