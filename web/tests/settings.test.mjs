// The settings view in Chromium: its layout on both sides of the narrow-window breakpoint, the
// keyboard order, the API key field, and the links through a fake bridge.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { DEFAULT_SETTINGS as DEFAULTS, launchChromium, openPage, serveDist } from "./helpers.mjs";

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

// Runs in the page before its script: answers the program's commands and records every call.
function installFakeBridge({ settings }) {
  let stored = settings;
  const calls = [];
  window.__fake = { calls };
  window.__desktop = {
    async invoke(command, args) {
      calls.push({ command, args: args && JSON.parse(JSON.stringify(args)) });
      if (command === "get_settings") return structuredClone(stored);
      if (command === "update_settings") return structuredClone((stored = args.settings));
      if (command === "list_audio_devices")
        return { inputs: ["Desk Mic"], outputs: ["Speakers"], defaultInput: "Desk Mic", defaultOutput: null };
      if (command === "plugin:opener|open_url") return null;
      throw `Unknown command ${command}`;
    },
    async listen() {
      return async () => {};
    },
  };
}

async function openSettings({ bridge, ...contextOptions } = {}) {
  const opened = await openPage(browser, server.origin, contextOptions);
  if (bridge) await opened.page.addInitScript(installFakeBridge, bridge);
  await opened.page.goto(server.origin + "/");
  await opened.page.click('[aria-label="Open settings"]');
  await opened.page.waitForSelector(".settings-page");
  return opened;
}

const fieldInput = (label, control = "input") =>
  `label.field:has(> .field-label:text-is("${label}")) ${control}`;

// Computed styles and boxes of the view's parts, read in the page.
function measure() {
  const box = (el) => el.getBoundingClientRect().toJSON();
  const css = (el, ...names) =>
    Object.fromEntries(names.map((n) => [n, getComputedStyle(el).getPropertyValue(n)]));
  const q = (s) => document.querySelector(s);
  const keyInput = q(".password-field input");
  const reveal = q(".password-field button");
  const footerButtons = document.querySelectorAll(".settings-footer button");
  return {
    window: innerWidth,
    page: css(q(".settings-page"), "padding-top", "padding-left", "padding-right", "padding-bottom"),
    header: {
      ...css(
        q(".settings-header"),
        "position",
        "top",
        "z-index",
        "margin-left",
        "margin-right",
        "padding-top",
        "padding-left",
        "padding-right",
        "padding-bottom",
        "margin-bottom",
        "background-image",
      ),
      box: box(q(".settings-header")),
    },
    back: { ...css(q(".back-button"), "width", "color", "gap", "padding-top"), box: box(q(".back-button")) },
    spacer: box(q(".header-spacer")),
    title: box(q(".settings-title h1")),
    saveLabel: { ...css(q(".save-state"), "font-size", "color"), box: box(q(".save-state")) },
    refresh: css(q(".text-button"), "gap", "padding-top", "padding-left", "color", "font-size"),
    refreshIcon: box(q(".text-button svg")),
    keyInput: { ...css(keyInput, "padding-right", "height"), box: box(keyInput) },
    reveal: { ...css(reveal, "border-top-style", "background-color", "color"), box: box(reveal) },
    revealIcon: box(reveal.querySelector("svg")),
    link: css(q(".inline-link"), "padding-top", "padding-left", "color", "font-size", "text-decoration-line"),
    hint: css(q(".inline-link").parentElement, "font-size"),
    columns: [...document.querySelectorAll(".two-column")].map((row) => [...row.children].map(box)),
    footer: {
      ...css(q(".settings-footer"), "display", "justify-content", "column-gap", "color", "font-size"),
    },
    logo: { ...css(q(".settings-footer img"), "opacity"), box: box(q(".settings-footer img")) },
    footerButton: css(footerButtons[0], "padding-top", "padding-left", "color", "cursor"),
    textarea: css(q("textarea"), "resize", "line-height"),
  };
}

describe("the settings view's layout", () => {
  for (const [width, side] of [
    [470, 18],
    [471, 24],
  ]) {
    test(`at ${width} px the page has ${side} px sides`, async () => {
      const { context, page } = await openSettings({ viewport: { width, height: 720 } });
      const m = await page.evaluate(measure);
      assert.deepEqual(m.page, {
        "padding-top": "0px",
        "padding-left": `${side}px`,
        "padding-right": `${side}px`,
        "padding-bottom": "32px",
      });
      assert.equal(m.header.position, "sticky");
      assert.equal(m.header.top, "0px");
      assert.equal(m.header["z-index"], "10");
      assert.equal(m.header["margin-left"], `-${side}px`);
      assert.equal(m.header["margin-right"], `-${side}px`);
      assert.deepEqual(
        [
          m.header["padding-top"],
          m.header["padding-left"],
          m.header["padding-right"],
          m.header["padding-bottom"],
        ],
        ["14px", `${side}px`, `${side}px`, "8px"],
      );
      assert.equal(m.header["margin-bottom"], "8px");
      assert.match(m.header["background-image"], /rgba\(17, 19, 23, 0\.98\) 70%, rgba\(17, 19, 23, 0\)/);
      // Stretched over the side padding, at least 72 px high.
      assert.equal(m.header.box.left, 0);
      assert.equal(m.header.box.width, m.window);
      assert.ok(m.header.box.height >= 72, JSON.stringify(m.header.box));
      // The title is centred between Back and the spacer, the save label 3 px below it.
      assert.equal(m.back.box.width, 76);
      assert.equal(m.spacer.width, 76);
      assert.ok(Math.abs(m.title.left + m.title.width / 2 - m.window / 2) <= 1, JSON.stringify(m.title));
      assert.ok(
        Math.abs(m.saveLabel.box.top - m.title.bottom - 3) <= 1.5,
        JSON.stringify([m.title, m.saveLabel]),
      );
      assert.deepEqual(
        [m.back.gap, m.back["padding-top"], m.back.color],
        ["3px", "7px", "rgb(143, 152, 167)"],
      );
      assert.deepEqual([m.saveLabel["font-size"], m.saveLabel.color], ["9px", "rgb(113, 122, 135)"]);
      assert.deepEqual(
        [
          m.refresh.gap,
          m.refresh["padding-top"],
          m.refresh["padding-left"],
          m.refresh.color,
          m.refresh["font-size"],
        ],
        ["4px", "4px", "4px", "rgb(127, 137, 151)", "10px"],
      );
      assert.equal(m.refreshIcon.width, 15);
      // The reveal button: 38 x 35 px, 1 px inside the input's top right corner.
      assert.equal(m.keyInput["padding-right"], "40px");
      assert.equal(m.reveal.box.width, 38);
      assert.equal(m.reveal.box.height, 35);
      assert.equal(m.reveal.box.top, m.keyInput.box.top + 1);
      assert.equal(m.reveal.box.right, m.keyInput.box.right - 1);
      assert.deepEqual(
        [m.reveal["border-top-style"], m.reveal["background-color"], m.reveal.color],
        ["none", "rgba(0, 0, 0, 0)", "rgb(105, 115, 128)"],
      );
      assert.equal(m.revealIcon.width, 18);
      assert.deepEqual(
        [
          m.link["padding-top"],
          m.link["padding-left"],
          m.link.color,
          m.link["font-size"],
          m.link["text-decoration-line"],
        ],
        ["0px", "0px", "rgb(96, 207, 231)", m.hint["font-size"], "none"],
      );
      assert.equal(m.hint["font-size"], "9.5px");
      // The two-column rows keep their two columns on both sides of the breakpoint.
      for (const [left, right] of m.columns) {
        assert.equal(left.top, right.top);
        assert.ok(Math.abs(right.left - left.right - 12) <= 0.5, JSON.stringify([left, right]));
        assert.ok(Math.abs(left.width - right.width) <= 0.5);
      }
      assert.deepEqual(
        [
          m.footer.display,
          m.footer["justify-content"],
          m.footer["column-gap"],
          m.footer.color,
          m.footer["font-size"],
        ],
        ["flex", "center", "6px", "rgb(89, 97, 109)", "9px"],
      );
      assert.deepEqual([m.logo.box.width, m.logo.box.height, m.logo.opacity], [16, 16, "0.6"]);
      assert.deepEqual(
        [
          m.footerButton["padding-top"],
          m.footerButton["padding-left"],
          m.footerButton.color,
          m.footerButton.cursor,
        ],
        ["0px", "0px", "rgb(105, 115, 129)", "pointer"],
      );
      assert.deepEqual([m.textarea.resize, m.textarea["line-height"].endsWith("px")], ["vertical", true]);
      await context.close();
    });
  }

  test("hover colours, the underlined link, the disabled update button, and the sticky header", async () => {
    const { context, page } = await openSettings({ viewport: { width: 520, height: 400 } });
    const colourOnHover = async (selector, property = "color") => {
      await page.hover(selector);
      return page.$eval(selector, (el, p) => getComputedStyle(el).getPropertyValue(p), property);
    };
    assert.equal(await colourOnHover(".back-button"), "rgb(255, 255, 255)");
    assert.equal(await colourOnHover(".text-button"), "rgb(255, 255, 255)");
    assert.equal(await colourOnHover(".password-field button"), "rgb(255, 255, 255)");
    assert.equal(await colourOnHover(".inline-link", "text-decoration-line"), "underline");
    assert.equal(await colourOnHover(".settings-footer button"), "rgb(255, 255, 255)");
    // The update check is disabled while it runs.
    const disabled = await page.$eval(".settings-footer button", (button) => {
      button.disabled = true;
      const style = getComputedStyle(button);
      return [style.color, style.cursor];
    });
    assert.deepEqual(disabled, ["rgb(77, 85, 96)", "wait"]);
    await page.mouse.move(0, 0);
    await page.mouse.wheel(0, 300);
    await page.waitForFunction(() => scrollY > 100);
    const header = await page.$eval(".settings-header", (h) => h.getBoundingClientRect().top);
    assert.equal(header, 0);
    await context.close();
  });
});

describe("the settings view's controls", () => {
  test("Tab goes through the fields in order", async () => {
    const { context, page } = await openSettings();
    await page.focus(".back-button");
    const order = [];
    for (let i = 0; i < 15; i++) {
      order.push(
        await page.evaluate(() => {
          const el = document.activeElement;
          const field = el.closest("label.field, label.toggle-row");
          const name = field?.querySelector(".field-label, strong")?.textContent ?? "";
          return `${el.tagName.toLowerCase()} ${el.getAttribute("aria-label") ?? el.textContent.trim() ?? ""}|${name}`;
        }),
      );
      await page.keyboard.press("Tab");
    }
    assert.deepEqual(order, [
      "button Back|",
      "input |Game name",
      "button Change shortcut from not set|In-game push to talk",
      "button Change shortcut from not set|Open team chat",
      "button Refresh|",
      "select System default|Microphone",
      "select System default|Voice output",
      "input |Monitor translated voice",
      "input |Show voice translation popup",
      "input |API key",
      "button Show API key|API key",
      "button Create a key|API key",
      "textarea |Custom rewrite instructions",
      "button Check for updates|",
      "button quorvane.app|",
    ]);
    await context.close();
  });

  test("the reveal button shows the eye or the crossed eye and is always named Show API key", async () => {
    const { context, page } = await openSettings();
    const state = () =>
      page.evaluate(() => {
        const input = document.querySelector(".password-field input");
        const button = document.querySelector(".password-field button");
        return {
          type: input.type,
          paths: button.querySelectorAll("svg path").length,
          circle: !!button.querySelector("svg circle"),
        };
      });
    const named = () => page.getByRole("button", { name: "Show API key", exact: true }).count();
    assert.deepEqual(await state(), { type: "password", paths: 1, circle: true });
    assert.equal(await named(), 1);
    await page.click(".password-field button");
    assert.deepEqual(await state(), { type: "text", paths: 2, circle: true });
    assert.equal(await named(), 1);
    await page.click(".password-field button");
    assert.deepEqual(await state(), { type: "password", paths: 1, circle: true });
    await context.close();
  });

  test("typed and pasted text: the key trimmed at once, the game name cut at 80", async () => {
    const { context, page } = await openSettings();
    const key = page.locator(".password-field input");
    assert.equal(await key.evaluate((input) => input.spellcheck), false);
    await key.click();
    await page.keyboard.insertText("  sk-pasted key  ");
    assert.equal(await key.inputValue(), "sk-pasted key");
    await page.keyboard.type("  ");
    assert.equal(await key.inputValue(), "sk-pasted key");
    const game = page.locator(fieldInput("Game name"));
    await game.click();
    await page.keyboard.insertText("n".repeat(78) + "ABCDEF");
    assert.equal(await game.inputValue(), "n".repeat(78) + "AB");
    await page.keyboard.type("x");
    assert.equal(await game.inputValue(), "n".repeat(78) + "AB");
    // In the preview mode the key is never written to local storage, and Refresh does nothing.
    await page.click(".text-button");
    await page.waitForTimeout(700);
    const stored = JSON.parse(await page.evaluate(() => localStorage.getItem("quorvane-preview")));
    assert.equal(stored.apiKey, "");
    assert.equal(stored.gameName, "n".repeat(78) + "AB");
    assert.equal(await page.locator(".notice").count(), 0);
    await context.close();
  });

  test("in the desktop shell the links go to the opener, and the devices are listed", async () => {
    const { context, page } = await openSettings({
      bridge: { settings: { ...DEFAULTS, apiKey: "sk-test" } },
    });
    await page.waitForSelector(`${fieldInput("Microphone", "select")} option:nth-child(2)`, {
      state: "attached",
    });
    const options = await page.$$eval(`${fieldInput("Microphone", "select")} option`, (o) =>
      o.map((x) => x.textContent),
    );
    assert.deepEqual(options, ["System default — Desk Mic", "Desk Mic"]);
    await page.click(".inline-link");
    await page.click(".settings-footer button:last-child");
    await page.waitForFunction(
      () => window.__fake.calls.filter((c) => c.command === "plugin:opener|open_url").length === 2,
    );
    const opened = await page.evaluate(() =>
      window.__fake.calls.filter((c) => c.command === "plugin:opener|open_url").map((c) => c.args),
    );
    assert.deepEqual(opened, [
      { url: "https://platform.openai.com/api-keys" },
      { url: "https://quorvane.app" },
    ]);
    assert.equal(context.pages().length, 1, "no browser window was opened by the page itself");
    await context.close();
  });
});
