import type { JSX } from "preact";

// Stroke icons on a 24-unit grid. Dots are zero-length strokes that the round caps draw as discs.

function gearPath(): string {
  const teeth = 8;
  const outer = 9.6;
  const inner = 7.4;
  const points: string[] = [];
  for (let i = 0; i < teeth; i++) {
    const centre = (i / teeth) * Math.PI * 2;
    const half = Math.PI / teeth;
    const corners: [number, number][] = [
      [centre - half * 0.95, inner],
      [centre - half * 0.45, outer],
      [centre + half * 0.45, outer],
      [centre + half * 0.95, inner],
    ];
    for (const [angle, radius] of corners) {
      const x = 12 + radius * Math.cos(angle);
      const y = 12 + radius * Math.sin(angle);
      points.push(`${x.toFixed(2)} ${y.toFixed(2)}`);
    }
  }
  return `M${points.join("L")}Z`;
}

const GEAR = gearPath();
const EYE = "M2.5 12S6 5.5 12 5.5 21.5 12 21.5 12 18 18.5 12 18.5 2.5 12 2.5 12z";

const ICONS = {
  settings: () => (
    <>
      <circle cx="12" cy="12" r="3.5" />
      <path d={GEAR} />
    </>
  ),
  mic: () => (
    <>
      <rect x="9" y="2.5" width="6" height="11" rx="3" />
      <path d="M5.5 11a6.5 6.5 0 0 0 13 0" />
      <path d="M12 17.5v3M8.5 20.5h7" />
    </>
  ),
  chat: () => (
    <>
      <path d="M6.5 4h11A2.5 2.5 0 0 1 20 6.5v8a2.5 2.5 0 0 1-2.5 2.5H10l-4.5 3.5V17A2.5 2.5 0 0 1 4 14.5v-8A2.5 2.5 0 0 1 6.5 4z" />
    </>
  ),
  wave: () => (
    <>
      <path d="M2.5 12h2M19.5 12h2M7.5 8v8M10.5 4v16M13.5 7v10M16.5 10v4" />
    </>
  ),
  key: () => (
    <>
      <circle cx="7.5" cy="16.5" r="4" />
      <path d="M10.3 13.7 20 4M16.8 7.2l2.5 2.5M14.4 9.6l2 2" />
    </>
  ),
  chevron: () => (
    <>
      <path d="m9 6 6 6-6 6" />
    </>
  ),
  down: () => (
    <>
      <path d="m6 9 6 6 6-6" />
    </>
  ),
  arrowDown: () => (
    <>
      <path d="M12 5v14M6 13l6 6 6-6" />
    </>
  ),
  spark: () => (
    <>
      <path d="M11 3.5c.7 4.6 1.9 5.8 6.5 6.5-4.6.7-5.8 1.9-6.5 6.5-.7-4.6-1.9-5.8-6.5-6.5 4.6-.7 5.8-1.9 6.5-6.5z" />
      <path d="M18.5 16c.3 1.6.9 2.2 2.5 2.5-1.6.3-2.2.9-2.5 2.5-.3-1.6-.9-2.2-2.5-2.5 1.6-.3 2.2-.9 2.5-2.5z" />
      <path d="M4.5 2.5c.2 1.1.9 1.8 2 2-1.1.2-1.8.9-2 2-.2-1.1-.9-1.8-2-2 1.1-.2 1.8-.9 2-2z" />
    </>
  ),
  flame: () => (
    <>
      <path d="M12 21c-3.9 0-6.5-2.6-6.5-6.2 0-3.1 2-5.3 3.6-7.1.4 1.7 1.3 2.8 2.4 3.3-.2-3.3 1.2-6.2 3.6-8 .3 3 1.9 4.7 3.1 6.4 1.1 1.5 1.8 3.1 1.8 5.2 0 3.7-2.6 6.4-6.5 6.4z" />
      <path d="M12 21c-1.7 0-2.9-1.2-2.9-2.9 0-1.6 1.1-2.6 2-3.6.3.9.8 1.4 1.4 1.6.1-1.2.6-2.2 1.4-2.9.4 1.4 1.9 2.4 1.9 4.6 0 1.9-1.3 3.2-3.8 3.2z" />
    </>
  ),
  warning: () => (
    <>
      <path d="M10.3 4.2a2 2 0 0 1 3.4 0l7.4 12.8a2 2 0 0 1-1.7 3H4.6a2 2 0 0 1-1.7-3z" />
      <path d="M12 9.5v4M12 16.9h0" />
    </>
  ),
  close: () => (
    <>
      <path d="M6 6l12 12M18 6 6 18" />
    </>
  ),
  back: () => (
    <>
      <path d="M19 12H5M11 6l-6 6 6 6" />
    </>
  ),
  game: () => (
    <>
      <path d="M7 7h10a5 5 0 0 1 4.9 6l-.8 4a2.5 2.5 0 0 1-4.3 1.2L14.5 16h-5l-2.3 2.2A2.5 2.5 0 0 1 2.9 17l-.8-4A5 5 0 0 1 7 7z" />
      <path d="M7.5 10v4M5.5 12h4M15.5 11h0M17.5 13h0" />
    </>
  ),
  audio: () => (
    <>
      <path d="M4 9.5h3l4.5-4v13L7 14.5H4z" />
      <path d="M15 9a4 4 0 0 1 0 6M17.8 6.2a8 8 0 0 1 0 11.6" />
    </>
  ),
  refresh: () => (
    <>
      <path d="M19.5 10.5A7.8 7.8 0 0 0 5.6 7.4M4.5 13.5a7.8 7.8 0 0 0 13.9 3.1" />
      <path d="M5 3.5v4.2h4.2M19 20.5v-4.2h-4.2" />
    </>
  ),
  eye: () => (
    <>
      <path d={EYE} />
      <circle cx="12" cy="12" r="3" />
    </>
  ),
  eyeOff: () => (
    <>
      <path d={EYE} />
      <circle cx="12" cy="12" r="3" />
      <path d="M4 4l16 16" />
    </>
  ),
  play: () => (
    <>
      <path d="M8 5.5v13l10.5-6.5z" />
    </>
  ),
  pause: () => (
    <>
      <path d="M9 5.5v13M15 5.5v13" />
    </>
  ),
  check: () => (
    <>
      <path d="m5 12.5 4.5 4.5L19 7.5" />
    </>
  ),
} satisfies Record<string, () => JSX.Element>;

export type IconName = keyof typeof ICONS;
export const ICON_NAMES = Object.keys(ICONS) as IconName[];

export interface IconProps {
  name: IconName;
  size?: number;
}

export function Icon({ name, size = 20 }: IconProps) {
  const drawing = Object.hasOwn(ICONS, name) ? ICONS[name]() : null;
  return (
    <svg
      class="icon"
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width="1.8"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {drawing}
    </svg>
  );
}
