import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { VIBE_OPTIONS, VOICE_OPTIONS } from "./options";

// The native catalogue is what the settings check accepts; the page's lists must offer exactly it.
const catalogue = readFileSync(resolve(__dirname, "../../../../native/src/settings/vibes.hpp"), "utf8");

describe("the page's voice and vibe lists", () => {
  it("offer the native vibes, with their labels and order, after None", () => {
    const table = catalogue.slice(catalogue.indexOf("VIBES = {{"), catalogue.indexOf("}};"));
    const native = [...table.matchAll(/\{"([^"]+)", "([^"]+)", [\d.]+\}/g)].map(([, id, label]) => ({
      id,
      label,
    }));
    expect(native).toHaveLength(16);
    expect(VIBE_OPTIONS).toEqual([{ id: "none", label: "None" }, ...native]);
  });

  it("offer exactly the supported voices", () => {
    const table = catalogue.slice(catalogue.indexOf("SUPPORTED_VOICES = {"));
    const native = [...table.slice(0, table.indexOf("};")).matchAll(/"([a-z]+)"/g)].map(([, id]) => id);
    expect(native).toHaveLength(13);
    expect(VOICE_OPTIONS.map((o) => o.id).sort()).toEqual(native.sort());
  });
});
