// Shared pieces of the browser tests: the built page served on loopback, and Chromium.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { createServer } from "node:http";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

export const distDir = process.env.QUORVANE_DIST ?? fileURLToPath(new URL("../../dist", import.meta.url));

/** The settings a fresh start writes, as the page receives them. */
export const DEFAULT_SETTINGS = {
  version: 1,
  voiceHotkey: "Ctrl+Shift+G",
  chatHotkey: "Ctrl+Shift+C",
  gameName: "",
  gamePttHotkey: "",
  gameChatHotkey: "",
  inputDevice: "",
  outputDevice: "",
  hearOutput: true,
  showPopup: true,
  apiKey: "",
  voice: "onyx",
  vibe: "none",
  customPrompt: "",
  translationModel: "gpt-5.6-terra",
  transcriptionModel: "gpt-4o-mini-transcribe",
  ttsModel: "gpt-4o-mini-tts",
};

const TYPES = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".png": "image/png",
  ".mp3": "audio/mpeg",
};

/** Serves dist/ on 127.0.0.1 like the program does: unknown paths get the page. */
export async function serveDist() {
  const server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url, "http://127.0.0.1").pathname);
    const relative = normalize(path === "/" ? "/index.html" : path).replace(/^(\.\.[/\\])+/, "");
    let file = join(distDir, relative);
    let body;
    try {
      body = await readFile(file);
    } catch {
      file = join(distDir, "index.html");
      body = await readFile(file);
    }
    response.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream" });
    response.end(body);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

export async function launchChromium() {
  return chromium.launch({
    executablePath: process.env.QUORVANE_CHROMIUM ?? "/usr/bin/chromium",
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
      // Nothing of the browser's own reaches past loopback: no pings, reports or safe-browsing
      // checks, and every other host through a loopback port where nothing listens, so that no
      // name is looked up (loopback itself is never proxied).
      "--no-pings",
      "--disable-domain-reliability",
      "--disable-client-side-phishing-detection",
      "--proxy-server=http://127.0.0.1:9",
    ],
  });
}

/**
 * A new page whose requests to any other origin than the page's own are recorded and aborted,
 * as they fail on a machine without a network.
 */
export async function openPage(browser, origin, options = {}) {
  const context = await browser.newContext({ viewport: { width: 520, height: 720 }, ...options });
  const page = await context.newPage();
  const foreign = [];
  await page.route("**/*", (route) => {
    const url = new URL(route.request().url());
    if (url.origin === origin) return route.continue();
    foreign.push(url.href);
    return route.abort("internetdisconnected");
  });
  // A script error in the page fails the test when its context is closed.
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  const close = context.close.bind(context);
  context.close = async () => {
    await close();
    assert.deepEqual(errors, [], "the page raised no script error");
  };
  return { context, page, foreign };
}
