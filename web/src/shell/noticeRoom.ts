import type { RefObject } from "preact";
import { useLayoutEffect } from "preact/hooks";

/** The custom property on the document's root in which the pages find the notice's room. */
export const NOTICE_ROOM = "--update-notice-room";

/**
 * While the element shows, keeps in NOTICE_ROOM how much of the window's bottom it covers (its
 * height and its distance from the bottom edge), so that the page's bottom padding and the
 * scrolling to a focused control leave that room free. Its height changes when its text wraps
 * differently or its button's label changes.
 */
export function useRoomAtTheBottom(ref: RefObject<HTMLElement>) {
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    const root = document.documentElement;
    const measure = () => {
      const offset = parseFloat(getComputedStyle(element).bottom) || 0;
      root.style.setProperty(NOTICE_ROOM, `${Math.ceil(element.offsetHeight + offset)}px`);
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => {
      observer.disconnect();
      root.style.removeProperty(NOTICE_ROOM);
    };
  }, [ref]);
}
