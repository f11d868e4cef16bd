import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { errorText } from "./errors";
import { loadAfterSettings, replaceIfSame, retryWhileInitializing } from "./sync";

describe("replaceIfSame", () => {
  const sent = { gameName: "a" };
  it.each([
    ["the very object that was sent", sent, "replacement"],
    ["an equal but different object", { gameName: "a" }, "current"],
    ["another object", { gameName: "b" }, "current"],
  ])("with %s as current gives the %s", (_, current, expected) => {
    const replacement = { gameName: "stored" };
    const result = replaceIfSame(current, sent, replacement);
    expect(result).toBe(expected === "replacement" ? replacement : current);
  });
});

describe("retryWhileInitializing", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function failingTimes(times: number, failure: unknown, result = "loaded") {
    let calls = 0;
    const load = vi.fn(async () => {
      calls++;
      if (calls <= times) throw failure;
      return result;
    });
    return load;
  }

  it("answers on the 300th attempt after 299 pauses of 100 ms", async () => {
    const load = failingTimes(299, "SETTINGS_INITIALIZING");
    const started = Date.now();
    const outcome = retryWhileInitializing(load);
    await vi.advanceTimersByTimeAsync(29_800);
    expect(load).toHaveBeenCalledTimes(299);
    await vi.advanceTimersByTimeAsync(100);
    await expect(outcome).resolves.toBe("loaded");
    expect(load).toHaveBeenCalledTimes(300);
    expect(Date.now() - started).toBe(29_900);
  });

  it("gives up after 300 attempts with the time-out error", async () => {
    const load = failingTimes(Infinity, "SETTINGS_INITIALIZING");
    const outcome = retryWhileInitializing(load);
    const settled = expect(outcome).rejects.toThrow("Settings initialization timed out. Please try again.");
    await vi.advanceTimersByTimeAsync(40_000);
    await settled;
    expect(load).toHaveBeenCalledTimes(300);
    expect(errorText(await outcome.catch((e) => e))).toBe(
      "Error: Settings initialization timed out. Please try again.",
    );
  });

  it.each([
    ["another rejection text", "Settings are temporarily unavailable."],
    ["an error object", new TypeError("bad reply")],
    ["a text that only contains the code", "SETTINGS_INITIALIZING "],
  ])("fails at once on %s, with that same failure", async (_, failure) => {
    const load = failingTimes(Infinity, failure);
    await expect(retryWhileInitializing(load)).rejects.toBe(failure);
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("also retries an error object whose message is the code", async () => {
    const load = failingTimes(2, new Error("SETTINGS_INITIALIZING"));
    const outcome = retryWhileInitializing(load);
    await vi.advanceTimersByTimeAsync(200);
    await expect(outcome).resolves.toBe("loaded");
  });

  it.each([0, -1])("with maxAttempts %i never loads and times out", async (maxAttempts) => {
    const load = vi.fn(async () => "loaded");
    await expect(retryWhileInitializing(load, { maxAttempts })).rejects.toThrow(
      "Settings initialization timed out. Please try again.",
    );
    expect(load).not.toHaveBeenCalled();
  });

  it("uses the given delay and wait", async () => {
    const waits: number[] = [];
    const load = failingTimes(3, "SETTINGS_INITIALIZING");
    const result = await retryWhileInitializing(load, {
      maxAttempts: 5,
      retryDelayMs: 7,
      wait: async (ms) => void waits.push(ms),
    });
    expect(result).toBe("loaded");
    expect(waits).toEqual([7, 7, 7]);
  });
});

describe("loadAfterSettings", () => {
  it.each([
    ["a reply", () => Promise.resolve(["mic"]), "devices"],
    ["a rejection", () => Promise.reject("Could not list input devices: gone"), "error"],
    [
      "a loader that throws",
      () => {
        throw new Error("boom");
      },
      "error",
    ],
  ])("hands %s to the right handler", async (_, loadAudioDevices, expected) => {
    const onAudioDevices = vi.fn();
    const onError = vi.fn();
    loadAfterSettings({ loadAudioDevices }, { onAudioDevices, onError });
    await Promise.resolve();
    await Promise.resolve();
    expect(onAudioDevices).toHaveBeenCalledTimes(expected === "devices" ? 1 : 0);
    expect(onError).toHaveBeenCalledTimes(expected === "error" ? 1 : 0);
  });
});

describe("errorText", () => {
  it.each([
    ["a rejection text", "Settings are temporarily unavailable.", "Settings are temporarily unavailable."],
    ["the page's own error", new Error("boom"), "Error: boom"],
    ["a browser error", new TypeError("x is not a function"), "TypeError: x is not a function"],
    ["an error-like value", { name: "QuotaExceededError", message: "full" }, "QuotaExceededError: full"],
    ["another value", 42, "42"],
  ])("of %s", (_, failure, text) => {
    expect(errorText(failure)).toBe(text);
  });
});
