// The built dist/ holds exactly the page and files the program embeds, in the expected form.
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { distDir } from "./helpers.mjs";

const read = (path) => readFileSync(join(distDir, path));

function listFiles(dir, prefix = "") {
  return readdirSync(join(distDir, prefix), { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory() ? listFiles(dir, `${prefix}${entry.name}/`) : [`/${prefix}${entry.name}`],
  );
}

test("dist holds the page, one script, one stylesheet, the logo and two previews", () => {
  const files = listFiles(distDir).sort();
  assert.equal(files.length, 6, files.join(", "));
  const assets = files.filter((f) => f.startsWith("/assets/"));
  assert.equal(
    assets.filter((f) => /^\/assets\/index-[A-Za-z0-9_-]{8}\.css$/.test(f)).length,
    1,
    assets.join(),
  );
  assert.equal(
    assets.filter((f) => /^\/assets\/index-[A-Za-z0-9_-]{8}\.js$/.test(f)).length,
    1,
    assets.join(),
  );
  assert.deepEqual(
    files.filter((f) => !f.startsWith("/assets/")),
    ["/index.html", "/logo.png", "/sounds/cedar.mp3", "/sounds/marin.mp3"],
  );
});

test("index.html has the head in order, one root div and nothing inline", () => {
  const html = read("index.html").toString("latin1");
  assert.ok(/^[\x00-\x7f]*$/.test(html), "the page is ASCII");
  assert.match(html, /^<!doctype html>\s*<html lang="en">/i);
  const head = /<head>([\s\S]*)<\/head>/.exec(html)[1];
  const tags = [...head.matchAll(/<(meta|link|title|script)\b([^>]*)>/g)].map((m) => `${m[1]}${m[2]}`.trim());
  const script = /src="(\/assets\/index-[^"]+\.js)"/.exec(head)[1];
  const style = /href="(\/assets\/index-[^"]+\.css)"/.exec(head)[1];
  assert.deepEqual(tags, [
    'meta charset="UTF-8" /',
    'link rel="icon" type="image/png" href="/logo.png" /',
    'meta name="viewport" content="width=device-width, initial-scale=1.0" /',
    'meta name="theme-color" content="#111317" /',
    'meta name="description" content="Translate toxic game chat into cooperative communication." /',
    "title",
    `script type="module" crossorigin src="${script}"`,
    `link rel="stylesheet" crossorigin href="${style}"`,
  ]);
  assert.match(head, /<title>Quorvane<\/title>/);
  const body = /<body>([\s\S]*)<\/body>/.exec(html)[1].trim();
  assert.equal(body, '<div id="root"></div>');
  assert.equal((html.match(/<script/g) ?? []).length, 1);
  assert.doesNotMatch(html, /<style|style=|<script>/);
});

test("the stylesheet's first rule imports the web fonts", () => {
  const css = listFiles(distDir).find((f) => f.endsWith(".css"));
  const text = read(css.slice(1)).toString("utf8");
  assert.ok(
    text.startsWith(
      '@import "https://fonts.googleapis.com/css2?family=DM+Sans:wght@400;500;600;700&family=Space+Grotesk:wght@500;600;700&display=swap";',
    ),
    text.slice(0, 200),
  );
});

test("logo.png is a 512 x 512 8-bit RGBA PNG, not interlaced, without text chunks", () => {
  const png = read("logo.png");
  assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  const chunks = [];
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at);
    chunks.push({ type: png.toString("ascii", at + 4, at + 8), data: png.subarray(at + 8, at + 8 + length) });
    at += 12 + length;
  }
  const header = chunks[0];
  assert.equal(header.type, "IHDR");
  assert.equal(header.data.readUInt32BE(0), 512);
  assert.equal(header.data.readUInt32BE(4), 512);
  assert.deepEqual([...header.data.subarray(8)], [8, 6, 0, 0, 0]);
  assert.equal(chunks.at(-1).type, "IEND");
  for (const { type } of chunks) assert.ok(!["tEXt", "zTXt", "iTXt"].includes(type), type);
});

for (const voice of ["cedar", "marin"]) {
  test(`${voice}.mp3 is MPEG-2 Layer III, 24 kHz, mono, 128 kbit/s CBR, without tags`, () => {
    const mp3 = read(`sounds/${voice}.mp3`);
    assert.notEqual(mp3.toString("latin1", 0, 3), "ID3");
    assert.notEqual(mp3.toString("latin1", mp3.length - 128, mp3.length - 125), "TAG");
    const frameBytes = (72 * 128000) / 24000; // plus one byte when the padding bit is set
    let frames = 0;
    for (let at = 0; at < mp3.length; at += frameBytes + ((mp3[at + 2] >> 1) & 1)) {
      const h = mp3.readUInt32BE(at);
      assert.equal(h >>> 21, 0x7ff, `frame sync at ${at}`);
      assert.equal((h >>> 19) & 3, 2, "MPEG-2");
      assert.equal((h >>> 17) & 3, 1, "Layer III");
      assert.equal((h >>> 12) & 15, 12, "128 kbit/s");
      assert.equal((h >>> 10) & 3, 1, "24 kHz");
      assert.equal((h >>> 6) & 3, 3, "mono");
      const side = 4 + ((h >>> 16) & 1 ? 0 : 2) + 9;
      const tag = mp3.toString("latin1", at + side, at + side + 4);
      assert.ok(tag !== "Xing" && tag !== "Info", "no info frame");
      frames++;
    }
    assert.ok(frames > 20, `${frames} frames`);
  });
}
