import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_SETTINGS } from "../settings";
import { advance, deferred, FakeBridge, mount, settle, type Deferred } from "../test/harness";
import type { AppSettings } from "../types";
import type { UpdateHandle } from "../updater";
import { useAppShell, type AppShellState } from "./useAppShell";
import { useUpdateFlow, type UpdateFlow } from "./updateFlow";

const STORED: AppSettings = { ...DEFAULT_SETTINGS, apiKey: "sk-test" };
const UPDATE: UpdateHandle = { rid: 7, version: "1.1.0", currentVersion: "1.0.9", notes: "" };

function mountFlow() {
  const latest = {} as { shell: AppShellState; flow: UpdateFlow };
  function Probe() {
    const shell = useAppShell();
    const flow = useUpdateFlow(shell);
    latest.shell = shell;
    latest.flow = flow;
    return <div>{flow.updateNotice}</div>;
  }
  const mounted = mount(<Probe />);
  const button = () => mounted.container.querySelector<HTMLButtonElement>(".update-notice .primary-button");
  const dismiss = () =>
    mounted.container.querySelector<HTMLButtonElement>('.update-notice [aria-label="Remind me later"]');
  return { ...mounted, latest, button, dismiss, label: () => button()?.textContent ?? null };
}

/** A desktop bridge whose updater answers what the test queues up. */
function desktop(checkAnswers: (() => unknown)[] = []) {
  let stored = STORED;
  const bridge = new FakeBridge({
    get_settings: () => stored,
    update_settings: (args) => {
      stored = args!.settings as AppSettings;
      return stored;
    },
    list_audio_devices: () => ({ inputs: [], outputs: [], defaultInput: null, defaultOutput: null }),
    "plugin:updater|check": () => {
      const next = checkAnswers.shift();
      return next ? next() : null;
    },
    "plugin:resources|close": () => null,
  }).install();
  return bridge;
}

/** Loaded, and the automatic check has found UPDATE. */
async function announced(bridge: FakeBridge) {
  const view = mountFlow();
  await advance(1500);
  expect(bridge.callsOf("plugin:updater|check")).toHaveLength(1);
  expect(view.label()).toBe("Update now");
  return view;
}

const downloadEvent = (bridge: FakeBridge, payload: Record<string, unknown>) =>
  bridge.emit("updater-download", { rid: UPDATE.rid, ...payload });

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  delete window.__desktop;
  localStorage.clear();
  document.body.innerHTML = "";
});

describe("the automatic check", () => {
  it("runs once, 1,500 ms after the first load, even when an edit came first", async () => {
    const bridge = desktop([() => UPDATE]);
    const view = mountFlow();
    await advance(200);
    view.latest.shell.applySettingsChange({ gameName: "Valorant" });
    await advance(1299);
    expect(bridge.callsOf("plugin:updater|check")).toHaveLength(0);
    await advance(1);
    expect(bridge.callsOf("plugin:updater|check")).toEqual([
      expect.objectContaining({ args: { timeout: 15000 } }),
    ]);
    expect(view.container.querySelector(".update-notice")?.getAttribute("role")).toBe("status");
    expect(view.container.querySelector(".update-notice strong")?.textContent).toBe(
      "Quorvane 1.1.0 is available.",
    );
    await advance(10000);
    expect(bridge.callsOf("plugin:updater|check")).toHaveLength(1);
  });

  it.each([
    ["finds nothing", () => null],
    [
      "fails for want of a network",
      () => {
        throw "Could not reach the update server: Could not resolve host.";
      },
    ],
  ])("says nothing when it %s", async (_, answer) => {
    const bridge = desktop([answer]);
    const view = mountFlow();
    await advance(1500);
    expect(bridge.callsOf("plugin:updater|check")).toHaveLength(1);
    expect(view.latest.shell.noticeText).toBeNull();
    expect(view.latest.flow.updateState).toBe("idle");
    expect(view.container.querySelector(".update-notice")).toBeNull();
  });

  it("does not run in the browser preview, where a manual check says so", async () => {
    const view = mountFlow();
    await advance(5000);
    expect(view.latest.shell.settings).not.toBeNull();
    view.latest.flow.checkForUpdates(false);
    await settle();
    expect(view.latest.shell.noticeText).toBe("Update checks are available in the desktop app.");
    expect(view.latest.flow.updateState).toBe("idle");
  });
});

describe("manual checks", () => {
  it("asks the updater once while a check runs, and is 'checking' meanwhile", async () => {
    const answer = deferred<unknown>();
    const bridge = desktop([() => answer.promise]);
    const view = mountFlow();
    await advance(0);
    view.latest.flow.checkForUpdates(false);
    view.latest.flow.checkForUpdates(false);
    await settle();
    expect(view.latest.flow.checkingForUpdates).toBe(true);
    await advance(1500); // the automatic check is dropped as well
    expect(bridge.callsOf("plugin:updater|check")).toHaveLength(1);
    answer.resolve(null);
    await settle();
    expect(view.latest.flow.checkingForUpdates).toBe(false);
    expect(view.latest.shell.noticeText).toBe("Quorvane is up to date.");
  });

  it("finding nothing removes the update notice and closes its handle", async () => {
    const bridge = desktop([() => UPDATE, () => null]);
    const view = await announced(bridge);
    view.latest.flow.checkForUpdates(false);
    await settle();
    expect(view.container.querySelector(".update-notice")).toBeNull();
    expect(view.latest.shell.noticeText).toBe("Quorvane is up to date.");
    expect(bridge.callsOf("plugin:resources|close")).toEqual([expect.objectContaining({ args: { rid: 7 } })]);
  });

  it.each([
    ["the same resource again", { ...UPDATE }, []],
    ["a new resource", { ...UPDATE, rid: 8 }, [{ rid: 7 }]],
  ])("an answer of %s closes only a replaced handle", async (_, second, closed) => {
    const bridge = desktop([() => UPDATE, () => second]);
    const view = await announced(bridge);
    view.latest.flow.checkForUpdates(false);
    await settle();
    expect(view.latest.flow.availableUpdate).toEqual(second);
    expect(bridge.callsOf("plugin:resources|close").map((c) => c.args)).toEqual(closed);
  });

  it("a failed check says why and leaves an announced update", async () => {
    const bridge = desktop([
      () => UPDATE,
      () => {
        throw "The update server did not answer within 15000 ms.";
      },
    ]);
    const view = await announced(bridge);
    view.latest.flow.checkForUpdates(false);
    await settle();
    expect(view.latest.shell.noticeText).toBe(
      "Could not check for updates. The update server did not answer within 15000 ms.",
    );
    expect(view.latest.flow.availableUpdate).toEqual(UPDATE);
    expect(view.latest.flow.updateState).toBe("idle");
  });

  it("'Remind me later' closes the handle; the next check offers the version again", async () => {
    const bridge = desktop([() => UPDATE, () => ({ ...UPDATE, rid: 9 })]);
    const view = await announced(bridge);
    view.dismiss()!.click();
    await settle();
    expect(view.container.querySelector(".update-notice")).toBeNull();
    expect(bridge.callsOf("plugin:resources|close").map((c) => c.args)).toEqual([{ rid: 7 }]);
    view.latest.flow.checkForUpdates(false);
    await settle();
    expect(view.container.querySelector(".update-notice strong")?.textContent).toBe(
      "Quorvane 1.1.0 is available.",
    );
  });
});

describe("'Update now'", () => {
  let download: Deferred<unknown>;
  let restart: Deferred<unknown>;
  let bridge: FakeBridge;
  beforeEach(() => {
    download = deferred();
    restart = deferred();
    bridge = desktop([() => UPDATE]);
    bridge.on("plugin:updater|download_and_install", () => download.promise);
    bridge.on("plugin:process|restart", () => restart.promise);
  });

  it("saves an edit made 100 ms before at once, before the download, showing 0 % meanwhile", async () => {
    const save = deferred<AppSettings>();
    const view = await announced(bridge);
    bridge.on("update_settings", () => save.promise);
    view.latest.shell.applySettingsChange({ gameName: "Apex" });
    await advance(100);
    view.button()!.click();
    await settle();
    expect(bridge.callsOf("update_settings")).toHaveLength(1);
    expect((bridge.callsOf("update_settings")[0].args!.settings as AppSettings).gameName).toBe("Apex");
    expect(bridge.callsOf("plugin:updater|download_and_install")).toHaveLength(0);
    expect(view.label()).toBe("Downloading 0%");
    expect(view.button()!.disabled).toBe(true);
    expect(view.dismiss()!.disabled).toBe(true);
    save.resolve({ ...STORED, gameName: "Apex" });
    await settle();
    expect(bridge.callsOf("plugin:updater|download_and_install")).toEqual([
      expect.objectContaining({ args: { rid: 7 } }),
    ]);
  });

  it("a refused save stops the install before any download", async () => {
    const view = await announced(bridge);
    bridge.on("update_settings", () => {
      throw "Could not write settings.json: disk full.";
    });
    view.latest.shell.applySettingsChange({ gameName: "Apex" });
    await settle();
    view.button()!.click();
    await settle();
    expect(view.latest.shell.noticeText).toBe(
      "Could not install the update. Could not write settings.json: disk full.",
    );
    expect(bridge.callsOf("plugin:updater|download_and_install")).toHaveLength(0);
    expect(view.label()).toBe("Update now");
    expect(view.button()!.disabled).toBe(false);

    // The failed edit was put back: nothing is left to save and the next try downloads at once.
    await advance(1000);
    const saves = bridge.callsOf("update_settings").length;
    view.button()!.click();
    await settle();
    expect(bridge.callsOf("update_settings")).toHaveLength(saves);
    expect(bridge.callsOf("plugin:updater|download_and_install")).toHaveLength(1);
  });

  it.each([
    {
      name: "1,000 bytes announced, a first chunk of 5 rounds up to 1 %",
      length: 1000,
      chunks: [5, 400, 1000],
      labels: ["Downloading 0%", "Downloading 1%", "Downloading 41%", "Downloading 100%"],
    },
    {
      name: "no length announced",
      length: null,
      chunks: [5, 400],
      labels: ["Downloading 0%", "Downloading…", "Downloading…"],
    },
  ])("$name", async ({ length, chunks, labels }) => {
    const view = await announced(bridge);
    view.button()!.click();
    await settle();
    const seen = [view.label()];
    downloadEvent(bridge, { event: "Started", contentLength: length });
    await settle();
    expect(view.label()).toBe("Downloading 0%");
    for (const chunkLength of chunks) {
      downloadEvent(bridge, { event: "Progress", chunkLength });
      await settle();
      seen.push(view.label());
    }
    expect(seen).toEqual(labels);
    downloadEvent(bridge, { event: "Finished" });
    await settle();
    expect(view.label()).toBe("Installing…");
    expect(view.latest.flow.downloadProgress).toBe(100);
    download.resolve(null);
    await settle();
    expect(bridge.callsOf("plugin:process|restart")).toHaveLength(1);
  });

  it.each([
    ["the download", "The update download did not finish within 15000 ms."],
    ["the signature check", "The update's signature does not match its package."],
  ])("a failure of %s says why and enables the buttons again", async (_, error) => {
    const view = await announced(bridge);
    view.button()!.click();
    await settle();
    downloadEvent(bridge, { event: "Started", contentLength: 1000 });
    downloadEvent(bridge, { event: "Progress", chunkLength: 300 });
    download.reject(error);
    await settle();
    expect(view.latest.shell.noticeText).toBe(`Could not install the update. ${error}`);
    expect(view.latest.flow.updateState).toBe("idle");
    expect(view.latest.flow.downloadProgress).toBeNull();
    expect(view.label()).toBe("Update now");
    expect(view.dismiss()!.disabled).toBe(false);
    expect(bridge.callsOf("plugin:process|restart")).toHaveLength(0);
    // A second attempt downloads from the beginning.
    download = deferred();
    view.button()!.click();
    await settle();
    expect(bridge.callsOf("plugin:updater|download_and_install")).toHaveLength(2);
    expect(view.label()).toBe("Downloading 0%");
  });

  it("a failed restart says why and goes back to idle", async () => {
    const view = await announced(bridge);
    view.button()!.click();
    await settle();
    download.resolve(null);
    restart.reject("Could not restart the application: No such file or directory.");
    await settle();
    expect(view.latest.shell.noticeText).toBe(
      "Could not install the update. Could not restart the application: No such file or directory.",
    );
    expect(view.latest.flow.updateState).toBe("idle");
  });

  it("a check asked for while installing is dropped, so the handle being installed stays", async () => {
    const view = await announced(bridge);
    view.button()!.click();
    await settle();
    view.latest.flow.checkForUpdates(false);
    await settle();
    expect(bridge.callsOf("plugin:updater|check")).toHaveLength(1);
    expect(bridge.callsOf("plugin:resources|close")).toHaveLength(0);
    expect(view.latest.flow.updateState).toBe("downloading");
  });
});
