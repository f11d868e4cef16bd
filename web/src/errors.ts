/**
 * The text shown for a failure: a rejection text of the native side unchanged, or, for an error
 * raised by the page or the browser, its name, a colon, a blank and its message.
 */
export function errorText(failure: unknown): string {
  if (failure instanceof Error) return `${failure.name}: ${failure.message}`;
  if (typeof failure === "string") return failure;
  if (isErrorLike(failure)) return `${failure.name}: ${failure.message}`;
  return String(failure);
}

/** The bare message of a failure: an error's message, else the value's text form. */
export function failureMessage(failure: unknown): string {
  if (failure instanceof Error || isErrorLike(failure)) return failure.message;
  return String(failure);
}

// Errors thrown in another realm (a DOMException from storage, say) are not instances of this
// realm's Error but carry the same two members.
function isErrorLike(value: unknown): value is { name: string; message: string } {
  return (
    typeof value === "object" &&
    value !== null &&
    typeof (value as { name?: unknown }).name === "string" &&
    typeof (value as { message?: unknown }).message === "string"
  );
}
