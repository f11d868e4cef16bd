import { describe, expect, it, vi } from "vitest";
import { isDesktopShell, openExternal, unsubscribeAll } from "./desktop";
import { deferred, FakeBridge, settle } from "./test/harness";

describe("isDesktopShell", () => {
  it("tells whether the bridge object is there", () => {
    expect(isDesktopShell()).toBe(false);
    new FakeBridge().install();
    expect(isDesktopShell()).toBe(true);
  });
});

describe("openExternal", () => {
  it("asks the URL opener in the desktop shell and waits for it", async () => {
    const answer = deferred<null>();
    const bridge = new FakeBridge({ "plugin:opener|open_url": () => answer.promise }).install();
    const open = vi.spyOn(window, "open");
    let done = false;
    const opening = openExternal("https://example.com/keys").then(() => (done = true));
    await settle();
    expect(bridge.calls.map((c) => [c.command, c.args])).toEqual([
      ["plugin:opener|open_url", { url: "https://example.com/keys" }],
    ]);
    expect(done).toBe(false);
    answer.resolve(null);
    await opening;
    expect(open).not.toHaveBeenCalled();
    open.mockRestore();
  });

  it("opens a new browsing context without opener or referrer in a browser", async () => {
    const open = vi.spyOn(window, "open").mockImplementation(() => null);
    await openExternal("https://example.com/");
    expect(open).toHaveBeenCalledWith("https://example.com/", "_blank", "noopener,noreferrer");
    open.mockRestore();
  });

  it("reports nothing when the opener refuses", async () => {
    new FakeBridge({
      "plugin:opener|open_url": () => {
        throw "Not allowed.";
      },
    }).install();
    await expect(openExternal("https://example.com/")).resolves.toBeUndefined();
  });
});

describe("unsubscribeAll", () => {
  it("waits for every subscription and ends those that were made", async () => {
    const late = deferred<() => Promise<void>>();
    const ended: string[] = [];
    const done = unsubscribeAll([
      Promise.resolve(async () => void ended.push("a")),
      Promise.reject("refused"),
      late.promise,
      Promise.resolve(async () => {
        throw "unlisten failed";
      }),
    ]);
    await settle();
    expect(ended).toEqual([]);
    late.resolve(async () => void ended.push("c"));
    await done;
    expect(ended.sort()).toEqual(["a", "c"]);
  });
});
