// The home view in Chromium: its layout and style rules either side of the narrow-window
// breakpoint, and its use from the keyboard, in the desktop shell through a fake bridge.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { DEFAULT_SETTINGS as SETTINGS, launchChromium, openPage, serveDist } from "./helpers.mjs";

let server;
let browser;
before(async () => {
  server = await serveDist();
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

// Runs in the page before its script: a bridge that stores saves and lets the test send events,
// and a record of what the page's audio elements were asked to do.
function installFakeBridge(settings) {
  let stored = settings;
  const saves = [];
  const subscriptions = new Map();
  let nextId = 1;
  const media = [];
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function () {
    media.push({ op: "play", src: this.src });
    return play.call(this);
  };
  const pause = HTMLMediaElement.prototype.pause;
  HTMLMediaElement.prototype.pause = function () {
    media.push({ op: "pause", src: this.src });
    return pause.call(this);
  };
  window.__fake = {
    saves,
    media,
    emit(event, payload) {
      for (const s of subscriptions.values()) if (s.event === event) s.handler(payload);
    },
  };
  window.__desktop = {
    async invoke(command, args) {
      if (command === "get_settings") return structuredClone(stored);
      if (command === "update_settings") {
        saves.push(structuredClone(args.settings));
        stored = args.settings;
        return structuredClone(stored);
      }
      if (command === "list_audio_devices")
        return { inputs: [], outputs: [], defaultInput: null, defaultOutput: null };
      throw `Unknown command ${command}`;
    },
    async listen(event, handler) {
      const id = nextId++;
      subscriptions.set(id, { event, handler });
      return async () => void subscriptions.delete(id);
    },
  };
}

async function open({ settings = SETTINGS, width = 520 } = {}) {
  const opened = await openPage(browser, server.origin, { viewport: { width, height: 720 } });
  await opened.page.addInitScript(installFakeBridge, settings);
  await opened.page.goto(server.origin + "/");
  await opened.page.waitForSelector(".home-page");
  return opened;
}

// Waits until the element's animations and transitions have run to their end.
const settled = (page, selector) =>
  page.waitForFunction(
    (s) =>
      document
        .querySelector(s)
        ?.getAnimations()
        .every((a) => a.playState === "finished"),
    selector,
  );
const emit = (page, event, payload) => page.evaluate(([e, p]) => window.__fake.emit(e, p), [event, payload]);
const focused = (page) => page.evaluate(() => document.activeElement?.className ?? null);

// Measures the view in the page: boxes relative to the page element, and computed styles.
function measure() {
  const page = document.querySelector(".home-page");
  const origin = page.getBoundingClientRect();
  const box = (selector) => {
    const element = document.querySelector(selector);
    if (!element) return null;
    const r = element.getBoundingClientRect();
    // To a hundredth of a pixel: a page that does not start on a whole pixel leaves float
    // remainders in every box.
    const px = (v) => Math.round(v * 100) / 100;
    return {
      left: px(r.left - origin.left),
      top: px(r.top - origin.top),
      width: px(r.width),
      height: px(r.height),
      right: px(r.right - origin.left),
      bottom: px(r.bottom - origin.top),
    };
  };
  const style = (selector, pseudo) => {
    const element = document.querySelector(selector);
    return element ? getComputedStyle(element, pseudo) : null;
  };
  const pick = (selector, ...names) => {
    const s = style(selector);
    return s && Object.fromEntries(names.map((n) => [n, s.getPropertyValue(n)]));
  };
  return {
    pageWidth: origin.width,
    page: pick(".home-page", "padding-top", "padding-left", "padding-right", "padding-bottom", "position"),
    grid: pick(".shortcut-grid", "grid-template-columns", "column-gap", "row-gap"),
    cards: [...document.querySelectorAll(".shortcut-card")].map((c) => {
      const r = c.getBoundingClientRect();
      return { left: r.left - origin.left, top: r.top - origin.top, width: r.width };
    }),
    topbar: box(".topbar"),
    button: box(".icon-button"),
    buttonStyle: pick(
      ".icon-button",
      "border-top-width",
      "border-top-color",
      "border-top-left-radius",
      "color",
      "background-color",
      "transition-duration",
    ),
    dot: box(".attention-dot"),
    dotStyle: pick(".attention-dot", "background-color", "box-shadow", "border-top-left-radius"),
    logoBox: box(".hero-logo"),
    logo: box(".hero-logo img"),
    logoStyle: pick(".hero-logo img", "filter"),
    logoAnimation: pick(".hero-logo", "animation-name", "animation-duration", "animation-iteration-count"),
    title: box(".hero h1"),
    titleStyle: pick(".hero h1", "font-family"),
    copy: box(".hero-copy"),
    copyStyle: pick(".hero-copy", "max-width", "text-align", "color", "font-size"),
    hero: pick(".hero", "padding-top", "padding-left", "padding-bottom"),
    strip: box(".status-strip"),
    stripStyle: pick(
      ".status-strip",
      "min-height",
      "padding-left",
      "column-gap",
      "border-top-color",
      "border-top-left-radius",
      "color",
      "background-color",
      "box-shadow",
      "white-space",
      "z-index",
      "font-size",
      "font-weight",
    ),
    stripMessage: (() => {
      const m = document.querySelector(".status-message");
      return (
        m && { overflow: getComputedStyle(m).textOverflow, scroll: m.scrollWidth, client: m.clientWidth }
      );
    })(),
    stripDot: pick(".status-dot", "width", "height", "background-color", "box-shadow", "animation-name"),
    badge: pick(
      ".status-mode",
      "padding-top",
      "padding-left",
      "border-top-left-radius",
      "color",
      "background-color",
      "text-transform",
    ),
    badgeText: document.querySelector(".status-mode")?.innerText ?? null,
    setup: box(".setup-card"),
    setupStyle: pick(
      ".setup-card",
      "column-gap",
      "margin-bottom",
      "padding-top",
      "padding-left",
      "border-top-color",
      "border-top-left-radius",
      "color",
      "text-align",
      "background-image",
    ),
    setupIcon: pick(".setup-icon", "width", "height", "border-top-left-radius", "color", "background-color"),
    setupSmall: pick(".setup-card small", "color", "margin-top", "font-size"),
    controls: pick(
      ".home-controls",
      "margin-top",
      "margin-left",
      "margin-bottom",
      "column-gap",
      "justify-content",
    ),
    voiceControl: box(".voice-control"),
    vibeControl: box(".vibe-control"),
    vibeStyle: pick(".vibe-control", "text-align"),
    kicker: pick(".field-kicker", "color", "margin-bottom", "font-size", "letter-spacing"),
    toggle: box(".voice-picker-toggle"),
    toggleStyle: pick(".voice-picker-toggle", "column-gap", "border-top-width", "background-color", "color"),
    chevron: pick(".voice-picker-chevron", "transform"),
    list: box(".voice-options-list"),
    listStyle: pick(
      ".voice-options-list",
      "max-height",
      "overflow-y",
      "padding-top",
      "border-top-color",
      "border-top-left-radius",
      "background-color",
      "box-shadow",
      "animation-name",
      "z-index",
    ),
    row: pick(
      ".voice-option.selected",
      "column-gap",
      "padding-top",
      "border-top-left-radius",
      "background-color",
    ),
    name: pick(
      ".voice-option.selected .voice-option-select",
      "min-height",
      "padding-top",
      "padding-left",
      "color",
    ),
    check: pick(".voice-option.selected .voice-option-select svg", "color"),
    demo: box(".voice-demo-button"),
    demoStyle: pick(
      ".voice-demo-button",
      "min-height",
      "border-top-color",
      "border-top-left-radius",
      "color",
      "background-color",
    ),
    select: pick(
      ".compact-select select",
      "appearance",
      "border-top-width",
      "background-color",
      "padding-right",
    ),
    selectChevron: pick(".compact-select-chevron", "pointer-events", "position", "right"),
    card: pick(
      ".translation-card",
      "border-top-color",
      "border-top-left-radius",
      "background-color",
      "padding-top",
      "padding-left",
      "padding-bottom",
    ),
    heading: pick(".translation-heading", "color", "margin-bottom", "column-gap", "text-transform"),
    transcript: pick(".transcript", "color"),
    translated: pick(".translated", "color", "font-weight"),
    arrow: pick(".translation-arrow", "height", "color", "justify-content"),
    empty: pick(
      ".empty-translation",
      "min-height",
      "column-gap",
      "color",
      "justify-content",
      "border-top-left-radius",
    ),
    spark: pick(".empty-translation svg", "color"),
  };
}

describe("the home view's layout and style", () => {
  for (const width of [470, 471]) {
    const narrow = width <= 470;
    test(`at ${width} px`, async () => {
      const { context, page } = await open({ width });
      const idle = await page.evaluate(measure);
      const side = narrow ? "18px" : "24px";
      assert.deepEqual(idle.page, {
        "padding-top": "14px",
        "padding-left": side,
        "padding-right": side,
        "padding-bottom": "16px",
        position: "relative",
      });
      const columns = idle.grid["grid-template-columns"].split(" ");
      assert.equal(columns.length, narrow ? 1 : 2, idle.grid["grid-template-columns"]);
      if (!narrow) assert.equal(columns[0], columns[1]);
      assert.equal(idle.grid["column-gap"], "10px");
      const [voice, chat] = idle.cards;
      if (narrow) assert.ok(chat.top > voice.top && chat.left === voice.left);
      else assert.ok(chat.top === voice.top && Math.abs(chat.left - (voice.left + voice.width + 10)) < 0.5);

      // The top bar and the settings button with its attention dot.
      assert.equal(idle.topbar.height, 34);
      assert.deepEqual([idle.button.width, idle.button.height], [36, 36]);
      assert.ok(
        Math.abs(idle.button.right - (idle.pageWidth - parseFloat(side))) < 0.5,
        "button at the right end",
      );
      assert.deepEqual(idle.buttonStyle, {
        "border-top-width": "1px",
        "border-top-color": "rgb(42, 47, 55)",
        "border-top-left-radius": "11px",
        color: "rgb(182, 189, 200)",
        "background-color": "rgba(28, 32, 38, 0.85)",
        "transition-duration": "0.18s",
      });
      assert.deepEqual([idle.dot.width, idle.dot.height], [9, 9]);
      assert.equal(idle.dot.right - idle.button.right, 2);
      assert.equal(idle.button.top - idle.dot.top, 2);
      assert.deepEqual(idle.dotStyle, {
        "background-color": "rgb(255, 189, 91)",
        "box-shadow": "rgb(17, 19, 23) 0px 0px 0px 2px",
        "border-top-left-radius": "50%",
      });

      // The hero: a still logo, centred, title and slogan below it.
      assert.deepEqual(
        [idle.logoBox.width, idle.logoBox.height, idle.logo.width, idle.logo.height],
        [128, 128, 120, 120],
      );
      assert.equal(idle.logo.left - idle.logoBox.left, 4);
      assert.ok(Math.abs(idle.logoBox.left + 64 - idle.pageWidth / 2) < 0.5, "logo centred");
      assert.equal(idle.logoStyle.filter, "drop-shadow(rgba(0, 0, 0, 0.38) 0px 12px 22px)");
      assert.equal(idle.logoAnimation["animation-name"], "none");
      assert.equal(idle.title.top - idle.logoBox.bottom, 5);
      assert.match(idle.titleStyle["font-family"], /^"Space Grotesk"/);
      assert.equal(idle.copy.top - idle.title.bottom, 4);
      assert.deepEqual(idle.copyStyle, {
        "max-width": "410px",
        "text-align": "center",
        color: "rgb(143, 152, 167)",
        "font-size": "12px",
      });
      assert.deepEqual(idle.hero, { "padding-top": "6px", "padding-left": "18px", "padding-bottom": "12px" });
      assert.equal(idle.strip, null);

      // The setup card.
      assert.equal(idle.setup.width, idle.pageWidth - 2 * parseFloat(side));
      assert.deepEqual(idle.setupStyle, {
        "column-gap": "12px",
        "margin-bottom": "10px",
        "padding-top": "10px",
        "padding-left": "12px",
        "border-top-color": "rgba(255, 189, 91, 0.25)",
        "border-top-left-radius": "14px",
        color: "rgb(245, 223, 189)",
        "text-align": "left",
        "background-image": "linear-gradient(110deg, rgba(255, 189, 91, 0.1), rgba(255, 189, 91, 0.024))",
      });
      assert.deepEqual(idle.setupIcon, {
        width: "34px",
        height: "34px",
        "border-top-left-radius": "10px",
        color: "rgb(255, 200, 113)",
        "background-color": "rgba(255, 189, 91, 0.12)",
      });
      assert.deepEqual(idle.setupSmall, {
        color: "rgb(187, 168, 136)",
        "margin-top": "2px",
        "font-size": "11px",
      });

      // The voice and vibe row, the vibe side at the right end.
      assert.deepEqual(idle.controls, {
        "margin-top": "12px",
        "margin-left": "2px",
        "margin-bottom": "10px",
        "column-gap": "20px",
        "justify-content": "space-between",
      });
      assert.equal(idle.voiceControl.left, parseFloat(side) + 2);
      assert.ok(Math.abs(idle.vibeControl.right - (idle.pageWidth - parseFloat(side) - 2)) < 0.5);
      assert.equal(idle.vibeStyle["text-align"], "right");
      assert.deepEqual(idle.kicker, {
        color: "rgb(111, 120, 134)",
        "margin-bottom": "5px",
        "font-size": "8px",
        "letter-spacing": "1.28px",
      });
      assert.deepEqual(idle.toggleStyle, {
        "column-gap": "5px",
        "border-top-width": "0px",
        "background-color": "rgba(0, 0, 0, 0)",
        color: "rgb(182, 189, 200)",
      });
      assert.equal(idle.chevron.transform, "none");
      assert.deepEqual(idle.select, {
        appearance: "none",
        "border-top-width": "0px",
        "background-color": "rgba(0, 0, 0, 0)",
        "padding-right": "19px",
      });
      assert.deepEqual(idle.selectChevron, { "pointer-events": "none", position: "absolute", right: "0px" });
      assert.deepEqual(idle.empty, {
        "min-height": "58px",
        "column-gap": "9px",
        color: "rgb(104, 113, 126)",
        "justify-content": "center",
        "border-top-left-radius": "15px",
      });
      assert.equal(idle.spark.color, "rgb(128, 111, 235)");

      // A take in progress with a very long message, the list open and a translation shown.
      await emit(page, "app-status", {
        phase: "recording",
        message: "Listening… ".repeat(30),
        mode: "voice",
      });
      await emit(page, "translation", {
        transcript: "gg ez",
        translation: "Good game, everyone.",
        mode: "chat",
      });
      await page.click(".voice-picker-toggle");
      await settled(page, ".voice-options-list");
      await settled(page, ".voice-picker-chevron");
      const busy = await page.evaluate(measure);
      assert.equal(busy.strip.top, 14);
      assert.ok(Math.abs(busy.strip.left + busy.strip.width / 2 - busy.pageWidth / 2) < 0.5, "strip centred");
      assert.equal(busy.strip.width, busy.pageWidth - 132);
      assert.equal(busy.strip.height, 34, "one line");
      assert.equal(busy.stripMessage.overflow, "ellipsis");
      assert.ok(busy.stripMessage.scroll > busy.stripMessage.client, "the message is cut");
      assert.deepEqual(busy.stripStyle, {
        "min-height": "34px",
        "padding-left": "11px",
        "column-gap": "8px",
        "border-top-color": "rgb(35, 40, 48)",
        "border-top-left-radius": "12px",
        color: "rgb(182, 189, 200)",
        "background-color": "rgba(21, 24, 29, 0.78)",
        "box-shadow": "rgba(0, 0, 0, 0.2) 0px 8px 24px 0px",
        "white-space": "nowrap",
        "z-index": "20",
        "font-size": "12px",
        "font-weight": "600",
      });
      assert.deepEqual(busy.stripDot, {
        width: "7px",
        height: "7px",
        "background-color": "rgb(40, 198, 231)",
        "box-shadow": "rgba(88, 208, 154, 0.08) 0px 0px 0px 4px",
        "animation-name": "dot-pulse",
      });
      assert.deepEqual(busy.badge, {
        "padding-top": "2px",
        "padding-left": "6px",
        "border-top-left-radius": "5px",
        color: "rgb(40, 198, 231)",
        "background-color": "rgba(40, 198, 231, 0.08)",
        "text-transform": "uppercase",
      });
      assert.equal(busy.badgeText, "VOICE");
      assert.deepEqual(busy.logoAnimation, {
        "animation-name": "float",
        "animation-duration": "1.8s",
        "animation-iteration-count": "infinite",
      });

      assert.equal(busy.toggle.top - busy.list.bottom, 8, "the list opens upwards");
      assert.equal(busy.toggle.left - busy.list.left, 8);
      assert.equal(busy.list.width, 196);
      assert.ok(busy.list.height <= 224);
      assert.deepEqual(busy.listStyle, {
        "max-height": "224px",
        "overflow-y": "auto",
        "padding-top": "5px",
        "border-top-color": "rgb(52, 59, 69)",
        "border-top-left-radius": "11px",
        "background-color": "rgba(23, 27, 32, 0.98)",
        "box-shadow": "rgba(0, 0, 0, 0.42) 0px 14px 36px 0px",
        "animation-name": "voice-options-in",
        "z-index": "30",
      });
      assert.match(
        busy.chevron.transform,
        /^matrix\(-1, 0, 0, -1, 0, 0\)$|^matrix\(-1, 1\.\d+e-16, -1\.\d+e-16, -1, 0, 0\)$/,
      );
      assert.deepEqual(busy.row, {
        "column-gap": "3px",
        "padding-top": "2px",
        "border-top-left-radius": "7px",
        "background-color": "rgba(255, 255, 255, 0.043)",
      });
      assert.deepEqual(busy.name, {
        "min-height": "29px",
        "padding-top": "5px",
        "padding-left": "7px",
        color: "rgb(200, 206, 215)",
      });
      assert.equal(busy.check.color, "rgb(40, 198, 231)");
      assert.equal(busy.demo.width, 29);
      assert.deepEqual(busy.demoStyle, {
        "min-height": "29px",
        "border-top-color": "rgb(59, 67, 78)",
        "border-top-left-radius": "6px",
        color: "rgb(157, 167, 181)",
        "background-color": "rgb(17, 20, 25)",
      });
      // The list lies over the page: the point in its middle is the list's.
      const over = await page.evaluate(() => {
        const r = document.querySelector(".voice-options-list").getBoundingClientRect();
        return (
          document.elementFromPoint(r.left + r.width / 2, r.top + 20)?.closest(".voice-options-list") !== null
        );
      });
      assert.ok(over, "the list is above the page content");

      assert.deepEqual(busy.card, {
        "border-top-color": "rgb(42, 47, 55)",
        "border-top-left-radius": "15px",
        "background-color": "rgba(24, 27, 32, 0.76)",
        "padding-top": "10px",
        "padding-left": "13px",
        "padding-bottom": "12px",
      });
      assert.deepEqual(busy.heading, {
        color: "rgb(125, 135, 149)",
        "margin-bottom": "9px",
        "column-gap": "5px",
        "text-transform": "uppercase",
      });
      assert.equal(busy.transcript.color, "rgb(133, 142, 155)");
      assert.deepEqual(busy.translated, { color: "rgb(238, 242, 246)", "font-weight": "600" });
      assert.deepEqual(busy.arrow, {
        height: "22px",
        color: "rgb(78, 87, 100)",
        "justify-content": "center",
      });

      // The error phase: red, still dot, no badge, still logo.
      await emit(page, "app-status", { phase: "error", message: "Recording is too short.", mode: null });
      const failed = await page.evaluate(measure);
      assert.equal(failed.stripDot["background-color"], "rgb(255, 123, 123)");
      assert.equal(failed.stripDot["animation-name"], "none");
      assert.equal(failed.badge, null);
      assert.equal(failed.logoAnimation["animation-name"], "none");
      assert.ok(failed.strip.width < failed.pageWidth - 132, "a short message gives a narrower strip");
      await context.close();
    });
  }

  test("hover and keyboard focus", async () => {
    const { context, page } = await open();
    await page.hover(".icon-button");
    await settled(page, ".icon-button");
    const hovered = await page.$eval(".icon-button", (b) => {
      const s = getComputedStyle(b);
      return { color: s.color, border: s.borderTopColor, transform: s.transform };
    });
    const angle = (8 * Math.PI) / 180;
    assert.equal(hovered.color, "rgb(255, 255, 255)");
    assert.equal(hovered.border, "rgb(65, 72, 84)");
    const [a, b] = hovered.transform.match(/-?[\d.e-]+/g).map(Number);
    assert.ok(
      Math.abs(a - Math.cos(angle)) < 1e-3 && Math.abs(b - Math.sin(angle)) < 1e-3,
      hovered.transform,
    );
    await page.focus(".voice-picker-toggle");
    await page.keyboard.press("Enter");
    await page.keyboard.press("Tab");
    for (const selector of [".voice-option-select", ".voice-demo-button"]) {
      const outline = await page.evaluate(() => {
        const s = getComputedStyle(document.activeElement);
        return [
          s.outlineStyle,
          s.outlineWidth,
          s.outlineColor,
          s.outlineOffset,
          document.activeElement.className,
        ];
      });
      assert.deepEqual(outline, ["solid", "2px", "rgba(40, 198, 231, 0.55)", "1px", selector.slice(1)]);
      await page.keyboard.press("Tab");
    }
    await context.close();
  });
});

describe("the home view from the keyboard", () => {
  test("the voice chooser: Tab to it, Enter opens, Enter chooses, Escape closes", async () => {
    const { context, page } = await open();
    // From the chat shortcut's recorder the next Tab reaches the chooser.
    await page.focus(".shortcut-card.lime .hotkey-button");
    await page.keyboard.press("Tab");
    assert.equal(await focused(page), "voice-picker-toggle");
    await page.keyboard.press("Enter");
    assert.equal(await page.getAttribute(".voice-picker-toggle", "aria-expanded"), "true");
    // Down the list: Onyx's name and preview, then Cedar's name.
    for (let i = 0; i < 3; i++) await page.keyboard.press("Tab");
    assert.equal(await page.evaluate(() => document.activeElement.textContent), "Cedar");
    await page.keyboard.press("Enter");
    assert.equal(await page.$(".voice-options-list"), null);
    assert.equal(await focused(page), "voice-picker-toggle");
    assert.equal(await page.textContent(".voice-picker-toggle"), "Cedar");
    await page.waitForFunction(() => window.__fake.saves.length === 1);
    assert.equal((await page.evaluate(() => window.__fake.saves))[0].voice, "cedar");

    // Open again, start Cedar's preview with Enter, and close with Escape: the preview stops.
    await page.keyboard.press("Enter");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    assert.equal(
      await page.evaluate(() => document.activeElement.getAttribute("aria-label")),
      "Play Cedar preview",
    );
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => window.__fake.media.some((m) => m.op === "play"));
    assert.equal(
      await page.evaluate(() => document.activeElement.getAttribute("aria-label")),
      "Stop Cedar preview",
    );
    await page.keyboard.press("Escape");
    assert.equal(await page.$(".voice-options-list"), null);
    assert.equal(await focused(page), "voice-picker-toggle");
    const media = await page.evaluate(() => window.__fake.media);
    assert.equal(media[0].op, "play");
    assert.match(media[0].src, /^blob:/, "the embedded preview plays from a Blob URL");
    assert.deepEqual(
      media.slice(1).map((m) => m.op),
      ["pause"],
    );
    await context.close();
  });

  test("a remote preview offline ends with the notice, and the list stays usable", async () => {
    const { context, page, foreign } = await open();
    await page.click(".voice-picker-toggle");
    const started = Date.now();
    await page.click('[aria-label="Play Nova preview"]');
    await page.waitForSelector(".notice", { timeout: 5000 });
    assert.ok(Date.now() - started < 5000);
    assert.equal(await page.textContent(".notice-text"), "Could not play the Nova voice preview.");
    assert.ok(foreign.includes("https://quorvane-voices.s3.amazonaws.com/previews/nova.mp3"), foreign.join());
    assert.equal(await page.getAttribute('[aria-label="Play Nova preview"]', "aria-pressed"), "false");
    await page.click('[aria-label="Play Marin preview"]');
    await page.waitForSelector('[aria-label="Stop Marin preview"]');
    // A press outside closes the list and stops the preview.
    await page.mouse.click(5, 400);
    assert.equal(await page.$(".voice-options-list"), null);
    const ops = await page.evaluate(() => window.__fake.media.map((m) => m.op));
    assert.equal(ops.at(-1), "pause");
    await context.close();
  });

  test("the shortcut recorder from the keyboard, and Escape with the voice list open", async () => {
    const { context, page } = await open();
    await page.click(".voice-picker-toggle");
    await page.focus(".shortcut-card.cyan .hotkey-button");
    await page.keyboard.press("Enter");
    assert.equal(await page.textContent(".shortcut-card.cyan .hotkey-button"), "Press shortcut…");
    await page.keyboard.press("Escape");
    assert.equal(await page.textContent(".shortcut-card.cyan .hotkey-button"), "CTRL⇧G");
    assert.notEqual(await page.$(".voice-options-list"), null, "the first Escape ends only the recording");
    await page.keyboard.press("Escape");
    assert.equal(await page.$(".voice-options-list"), null);
    // Space starts a recording too, and the next shortcut is stored.
    await page.keyboard.press("Space");
    await page.keyboard.press("Control+Alt+KeyK");
    const caps = await page.$$eval(".shortcut-card.cyan kbd", (k) => k.map((c) => c.textContent));
    assert.deepEqual(caps, ["CTRL", "ALT", "K"]);
    await page.waitForFunction(() => window.__fake.saves.length === 1);
    const [saved] = await page.evaluate(() => window.__fake.saves);
    assert.deepEqual(saved, { ...SETTINGS, voiceHotkey: "Ctrl+Alt+K" });
    await context.close();
  });
});
