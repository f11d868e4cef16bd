import { AppShell } from "./AppShell";
import { TranslationPopup } from "./TranslationPopup";

/** Both windows load the same page; the query parameter `view` picks what it shows. */
export function RootView() {
  const view = new URLSearchParams(window.location.search).get("view");
  return view === "popup" ? <TranslationPopup /> : <AppShell />;
}
