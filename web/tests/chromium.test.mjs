// The built page in Chromium: the browser preview mode, and the desktop shell through a fake
// bridge that the test puts in place of the program's.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { DEFAULT_SETTINGS as DEFAULTS, launchChromium, openPage, serveDist } from "./helpers.mjs";

const FONT_HOSTS = new Set(["fonts.googleapis.com", "fonts.gstatic.com"]);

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

// Runs in the page before its script: a bridge that answers the program's commands from a
// settings record, refuses saves with `refuse` when given (each refusal held back until the test
// calls `__fake.answerSave()` when `holdSaves` is set), and lets the test send events.
function installFakeBridge({ settings, refuse, answerSettings = true, holdSaves = false }) {
  let stored = settings;
  const calls = [];
  const subscriptions = new Map();
  let nextId = 1;
  const fake = { calls, lastKeyAt: 0, keyTimes: [] };
  let answerSave = () => {};
  const saveAnswered = new Promise((resolve) => (answerSave = resolve));
  fake.answerSave = () => answerSave();
  // The keys that make an edit: a bare modifier only leads up to one.
  window.addEventListener(
    "keydown",
    (event) => {
      if (["Control", "Shift", "Alt", "Meta"].includes(event.key)) return;
      fake.lastKeyAt = performance.now();
      fake.keyTimes.push(fake.lastKeyAt);
    },
    true,
  );
  fake.emit = (event, payload) => {
    for (const s of subscriptions.values()) if (s.event === event) s.handler(payload);
  };
  window.__fake = fake;
  window.__desktop = {
    async invoke(command, args) {
      calls.push({ command, args: args && JSON.parse(JSON.stringify(args)), at: performance.now() });
      if (command === "get_settings") return answerSettings ? structuredClone(stored) : new Promise(() => {});
      if (command === "update_settings") {
        if (holdSaves) await saveAnswered;
        if (refuse) throw refuse;
        stored = args.settings;
        return structuredClone(stored);
      }
      if (command === "list_audio_devices")
        return { inputs: ["Mic"], outputs: ["Speakers"], defaultInput: "Mic", defaultOutput: "Speakers" };
      throw `Unknown command ${command}`;
    },
    async listen(event, handler) {
      const id = nextId++;
      subscriptions.set(id, { event, handler });
      return async () => void subscriptions.delete(id);
    },
  };
}

async function open(path, { bridge, ...contextOptions } = {}) {
  const opened = await openPage(browser, server.origin, contextOptions);
  if (bridge) await opened.page.addInitScript(installFakeBridge, bridge);
  await opened.page.goto(server.origin + path);
  return opened;
}

function assertOnlyFontHostsAsked(foreign) {
  for (const url of foreign) assert.ok(FONT_HOSTS.has(new URL(url).hostname), `asked ${url}`);
}

const voiceButton = ".shortcut-card.cyan .hotkey-button";
const keycaps = (page, selector) =>
  page.$$eval(`${selector} kbd`, (caps) => caps.map((k) => k.textContent).join(" "));

describe("the browser preview mode", () => {
  test("loads without waiting for fonts and asks no other host", async () => {
    const started = Date.now();
    const { context, page, foreign } = await open("/");
    await page.waitForSelector(".home-page");
    assert.equal(await keycaps(page, voiceButton), "CTRL ⇧ G");
    assert.ok(Date.now() - started < 10_000);
    await page.waitForLoadState("load");
    assert.ok(
      foreign.some((url) => new URL(url).hostname === "fonts.googleapis.com"),
      "the fonts were asked for",
    );
    assertOnlyFontHostsAsked(foreign);
    await context.close();
  });

  test("writes an edit to local storage about 420 ms later, without the API key", async () => {
    const { context, page, foreign } = await openPage(browser, server.origin);
    await page.addInitScript(() => {
      const times = { lastKeyAt: 0, writes: [] };
      window.__times = times;
      window.addEventListener("keydown", () => (times.lastKeyAt = performance.now()), true);
      const setItem = Storage.prototype.setItem;
      Storage.prototype.setItem = function (key, value) {
        times.writes.push(performance.now());
        return setItem.call(this, key, value);
      };
    });
    await page.goto(server.origin + "/");
    await page.evaluate(() =>
      localStorage.setItem("quorvane-preview", JSON.stringify({ apiKey: "sk-secret" })),
    );
    await page.reload();
    await page.click(voiceButton);
    await page.keyboard.press("Control+Alt+KeyV");
    await page.waitForFunction(() => window.__times.writes.length > 0);
    const { lastKeyAt, writes } = await page.evaluate(() => window.__times);
    const delay = writes[0] - lastKeyAt;
    assert.ok(delay >= 415 && delay < 2000, `written ${delay} ms after the last key`);
    const stored = JSON.parse(await page.evaluate(() => localStorage.getItem("quorvane-preview")));
    assert.deepEqual(stored, { ...DEFAULTS, voiceHotkey: "Ctrl+Alt+V" });
    assertOnlyFontHostsAsked(foreign);
    await context.close();
  });
});

describe("the desktop shell with a fake bridge", () => {
  test("loads the settings and saves an edit 420 ms after the last change", async () => {
    const settings = { ...DEFAULTS, apiKey: "sk-test" };
    const { context, page, foreign } = await open("/", { bridge: { settings } });
    await page.waitForSelector(".home-page");
    await page.click(voiceButton);
    await page.keyboard.press("Control+Shift+KeyV");
    await page.waitForTimeout(150);
    await page.click(".shortcut-card.lime .hotkey-button");
    await page.keyboard.press("Alt+KeyC");
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.command === "update_settings"));
    await page.waitForTimeout(600);
    const { calls, keyTimes } = await page.evaluate(() => window.__fake);
    const saves = calls.filter((c) => c.command === "update_settings");
    // A loaded machine may space the two edits further apart than the delay, and then each is
    // saved on its own; what must hold is that no save comes sooner than 420 ms after an edit's
    // key and that the last one carries both edits.
    const widestGap = Math.max(...keyTimes.slice(1).map((t, i) => t - keyTimes[i]));
    if (widestGap < 400)
      assert.equal(saves.length, 1, JSON.stringify({ keyTimes, saves: saves.map((s) => s.at) }));
    assert.deepEqual(saves.at(-1).args, {
      settings: { ...settings, voiceHotkey: "Ctrl+Shift+V", chatHotkey: "Alt+C" },
    });
    for (const save of saves) {
      const keyBefore = Math.max(...keyTimes.filter((t) => t <= save.at));
      const delay = save.at - keyBefore;
      assert.ok(delay >= 415 && delay < 2000, `saved ${delay} ms after the last key`);
    }
    assert.deepEqual(
      // The automatic update check may come 1,500 ms after the load; it is no settings call.
      calls
        .map((c) => c.command)
        .filter((c) => c !== "update_settings" && c !== "plugin:updater|check"),
      ["get_settings", "list_audio_devices"],
    );
    assertOnlyFontHostsAsked(foreign);
    await context.close();
  });

  test("puts the last saved settings back and shows the refusal", async () => {
    const refusal = "Voice and chat shortcuts must be different.";
    const { context, page } = await open("/", {
      bridge: { settings: DEFAULTS, refuse: refusal, holdSaves: true },
    });
    await page.click(voiceButton);
    await page.keyboard.press("Control+Shift+KeyC");
    // The edit shows while its save is under way, and goes when the refusal comes back.
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.command === "update_settings"));
    assert.equal(await keycaps(page, voiceButton), "CTRL ⇧ C");
    await page.evaluate(() => window.__fake.answerSave());
    await page.waitForSelector(".notice");
    assert.equal(await page.textContent(".notice .notice-text"), refusal);
    assert.equal(await keycaps(page, voiceButton), "CTRL ⇧ G");
    await page.click('[aria-label="Open settings"]');
    assert.equal(await page.textContent(".save-state"), "Not saved");
    await context.close();
  });

  test("the popup view shows the text of voice-translation-popup", async () => {
    const { context, page } = await open("/index.html?view=popup", {
      bridge: { settings: DEFAULTS },
      viewport: { width: 240, height: 70 },
    });
    await page.waitForSelector(".translation-popup");
    await page.evaluate(() => window.__fake.emit("voice-translation-popup", "Nice try, team. Regroup at B."));
    await page.waitForFunction(() => document.querySelector(".translation-popup p").textContent !== "");
    assert.equal(await page.textContent(".translation-popup p"), "Nice try, team. Regroup at B.");
    const long = "a".repeat(400);
    await page.evaluate((text) => window.__fake.emit("voice-translation-popup", text), long);
    const box = await page.$eval(".translation-popup p", (p) => {
      const r = p.getBoundingClientRect();
      return { width: r.width, height: r.height, scroll: p.scrollHeight };
    });
    assert.ok(box.width <= 212 && box.height <= 48, JSON.stringify(box));
    assert.ok(box.scroll > box.height, "a long text is cut to its first lines");
    await context.close();
  });
});

describe("the shortcut recorder", () => {
  const cases = [
    ["every modifier with F5", ["Control+Alt+Shift+Meta+F5"], "CTRL ALT ⇧ ⌘ F5"],
    ["Shift with the digit 1", ["Shift+Digit1"], "⇧ 1"],
    ["Space, without the key clicking the button again", ["Space"], "Space"],
  ];
  for (const [name, presses, shown] of cases) {
    test(name, async () => {
      const { context, page } = await open("/");
      await page.click(voiceButton);
      for (const keys of presses) await page.keyboard.press(keys);
      await page.waitForTimeout(100);
      assert.equal(await keycaps(page, voiceButton), shown);
      assert.equal(await page.$eval(voiceButton, (b) => b.classList.contains("listening")), false);
      await context.close();
    });
  }

  test("records a held Space once and leaves the recorder idle", async () => {
    const { context, page } = await open("/");
    await page.click(voiceButton);
    // A key already down sends auto-repeats; the focused button must not take them as clicks.
    for (let i = 0; i < 6; i++) await page.keyboard.down("Space");
    await page.keyboard.up("Space");
    await page.waitForTimeout(100);
    assert.equal(await keycaps(page, voiceButton), "Space");
    assert.equal(await page.$eval(voiceButton, (b) => b.classList.contains("listening")), false);
    await context.close();
  });

  test("ignores keypad keys and leaves recording on Escape", async () => {
    const { context, page } = await open("/");
    await page.click(voiceButton);
    for (const key of ["Numpad1", "NumpadEnter", "NumpadAdd", "Control", "Shift+Alt"])
      await page.keyboard.press(key);
    assert.equal(await page.textContent(voiceButton), "Press shortcut…");
    await page.keyboard.press("Escape");
    assert.equal(await page.$eval(voiceButton, (b) => b.classList.contains("listening")), false);
    assert.equal(await keycaps(page, voiceButton), "CTRL ⇧ G");
    await page.waitForTimeout(600);
    assert.equal(await page.evaluate(() => localStorage.getItem("quorvane-preview")), null);
    await context.close();
  });
});

describe("layout and motion", () => {
  for (const [width, stacked] of [
    [470, true],
    [471, false],
  ]) {
    test(`the shortcut cards ${stacked ? "stack" : "stand side by side"} at ${width} px`, async () => {
      const { context, page } = await open("/", { viewport: { width, height: 700 } });
      await page.waitForSelector(".shortcut-card");
      const [first, second] = await page.$$eval(".shortcut-card", (cards) =>
        cards.map((c) => {
          const r = c.getBoundingClientRect();
          return { top: r.top, bottom: r.bottom, left: r.left };
        }),
      );
      if (stacked) {
        assert.ok(second.top >= first.bottom, JSON.stringify({ first, second }));
        assert.equal(second.left, first.left);
      } else {
        assert.equal(second.top, first.top);
        assert.ok(second.left > first.left);
      }
      await context.close();
    });
  }

  // Every element's and pseudo-element's animation, as the page runs it.
  const animations = () => {
    const found = [];
    for (const element of document.querySelectorAll("*")) {
      for (const pseudo of [null, "::before", "::after"]) {
        const style = getComputedStyle(element, pseudo);
        found.push({
          what: `${element.className?.baseVal ?? element.className}${pseudo ?? ""}`,
          name: style.animationName,
          duration:
            parseFloat(style.animationDuration) * (style.animationDuration.endsWith("ms") ? 0.001 : 1),
          count: style.animationIterationCount,
        });
      }
    }
    return found;
  };

  test("with reduced motion nothing animates", async () => {
    for (const path of ["/", "/index.html?loading"]) {
      const bridge = path === "/" ? undefined : { settings: DEFAULTS, answerSettings: false };
      const normal = await open(path, { bridge });
      const still = await open(path, { bridge, reducedMotion: "reduce" });
      for (const { page } of [normal, still])
        await page.waitForSelector(path === "/" ? ".page" : ".loading-line");
      const moving = (await normal.page.evaluate(animations)).filter((a) => a.name !== "none");
      assert.ok(moving.length > 0, "something animates without the rule");
      for (const animation of await still.page.evaluate(animations)) {
        assert.ok(animation.duration <= 0.00001 + 1e-9, JSON.stringify(animation));
        assert.equal(animation.count, "1", JSON.stringify(animation));
      }
      await normal.context.close();
      await still.context.close();
    }
  });
});
