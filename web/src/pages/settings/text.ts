// Fixed texts and addresses of the settings view.

/** The program's version, as the application configuration has it. */
export const APP_VERSION = "1.0.9";

/** OpenAI's page where a user creates an API key. */
export const API_KEY_PAGE_URL = "https://platform.openai.com/api-keys";

/** The maker's web site, shown in the footer by its domain. */
export const MAKER_SITE_URL = "https://quorvane.app";
export const MAKER_SITE_LABEL = "quorvane.app";

/** The longest game name the store accepts. */
export const GAME_NAME_MAX_LENGTH = 80;

/**
 * Shown in the empty instructions field. Display text only: the rewrite request uses its own
 * default instructions when the field is blank.
 */
export const DEFAULT_REWRITE_PROMPT =
  "You rewrite a gamer's speech so it stays authentic to the original intent but removes harassment, insults, and needless toxicity. Most non-inflammatory input should be repeated with minimal changes. Keep game terminology, urgency, humor, and casual wording. Keep the result concise and natural, like a teammate speaking in real time. Output only the rewritten speech.";
