import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, mount, settle, type Deferred } from "../../test/harness";
import { previewAddress, VOICE_OPTIONS } from "./options";
import { VoicePicker } from "./VoicePicker";

/** An audio element whose playback the test drives. */
class FakeAudio {
  static made: FakeAudio[] = [];
  static refuse: unknown = null;
  src = "";
  preload = "";
  paused = true;
  currentTime = 0;
  onended: (() => void) | null = null;
  onerror: (() => void) | null = null;
  constructor() {
    FakeAudio.made.push(this);
  }
  play() {
    if (FakeAudio.refuse !== null) return Promise.reject(FakeAudio.refuse);
    this.paused = false;
    return Promise.resolve();
  }
  pause() {
    this.paused = true;
  }
  /** What the page would hear from the element: its handlers, if still attached. */
  end() {
    this.paused = true;
    this.onended?.();
  }
  fail() {
    this.onerror?.();
  }
}

let fetches: { url: string; signal: AbortSignal; reply: Deferred<Response> }[];
let revoked: string[];
let honourAbort: boolean;

beforeEach(() => {
  vi.useFakeTimers();
  FakeAudio.made = [];
  FakeAudio.refuse = null;
  fetches = [];
  revoked = [];
  honourAbort = true;
  vi.stubGlobal("Audio", FakeAudio);
  vi.stubGlobal(
    "fetch",
    vi.fn((url: string, init: RequestInit) => {
      const reply = deferred<Response>();
      init.signal!.addEventListener("abort", () => {
        if (honourAbort) reply.reject(new DOMException("aborted", "AbortError"));
      });
      fetches.push({ url, signal: init.signal!, reply });
      return reply.promise;
    }),
  );
  let blobs = 0;
  vi.spyOn(URL, "createObjectURL").mockImplementation(() => `blob:test/${++blobs}`);
  vi.spyOn(URL, "revokeObjectURL").mockImplementation((url) => void revoked.push(url));
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const mp3 = () => new Response(new Blob(["ID3"], { type: "audio/mpeg" }));

async function picker(value = "onyx") {
  const onChange = vi.fn();
  const onNotice = vi.fn();
  const outside = document.createElement("button");
  document.body.appendChild(outside);
  const mounted = mount(<VoicePicker value={value} onChange={onChange} onNotice={onNotice} />);
  const q = <T extends Element = HTMLButtonElement>(selector: string) =>
    mounted.container.querySelector(selector) as T | null;
  const toggle = q(".voice-picker-toggle")!;
  const row = (label: string) =>
    [...mounted.container.querySelectorAll(".voice-option")].find(
      (r) => r.querySelector(".voice-option-select")!.textContent === label,
    )!;
  const demo = (label: string) => row(label).querySelector(".voice-demo-button") as HTMLButtonElement;
  const open = async () => {
    toggle.click();
    await settle();
  };
  const click = async (button: HTMLElement) => {
    button.click();
    await settle();
  };
  return { ...mounted, onChange, onNotice, outside, q, toggle, row, demo, open, click };
}

const isOpen = (p: Awaited<ReturnType<typeof picker>>) => p.q(".voice-options-list") !== null;

describe("the voice chooser's list", () => {
  it("opens from the toggle with every voice in order, and closes from it", async () => {
    const p = await picker("cedar");
    expect(p.toggle.textContent).toBe("Cedar");
    expect(p.toggle.getAttribute("aria-haspopup")).toBe("dialog");
    expect(p.toggle.getAttribute("aria-expanded")).toBe("false");
    expect(isOpen(p)).toBe(false);
    await p.open();
    expect(p.toggle.className).toBe("voice-picker-toggle open");
    expect(p.toggle.getAttribute("aria-expanded")).toBe("true");
    const list = p.q<HTMLElement>(".voice-options-list")!;
    expect(list.getAttribute("role")).toBe("dialog");
    expect(list.getAttribute("aria-label")).toBe("Choose and preview an AI voice");
    const rows = [...list.querySelectorAll(".voice-option")];
    expect(rows.map((r) => r.textContent)).toEqual(VOICE_OPTIONS.map((o) => o.label));
    expect(rows.map((r) => r.className)).toEqual(
      VOICE_OPTIONS.map((o) => (o.id === "cedar" ? "voice-option selected" : "voice-option")),
    );
    const current = p.row("Cedar").querySelector(".voice-option-select")!;
    expect(current.getAttribute("aria-current")).toBe("true");
    expect(current.querySelectorAll("svg")).toHaveLength(1);
    expect(p.row("Onyx").querySelector(".voice-option-select")!.hasAttribute("aria-current")).toBe(false);
    expect(p.demo("Cedar").getAttribute("aria-label")).toBe("Play Cedar preview");
    expect(p.demo("Cedar").getAttribute("aria-pressed")).toBe("false");
    await p.click(p.toggle);
    expect(isOpen(p)).toBe(false);
    expect(p.onChange).not.toHaveBeenCalled();
  });

  it("shows a stored voice outside the list as Onyx, first row current, and stores nothing", async () => {
    const p = await picker("robot");
    expect(p.toggle.textContent).toBe("Onyx");
    await p.open();
    expect(p.q(".voice-option.selected")!.textContent).toBe("Onyx");
    await p.click(p.toggle);
    expect(p.onChange).not.toHaveBeenCalled();
  });

  it("reports the chosen voice and closes", async () => {
    const p = await picker();
    await p.open();
    await p.click(p.row("Marin").querySelector(".voice-option-select") as HTMLButtonElement);
    expect(p.onChange.mock.calls).toEqual([["marin"]]);
    expect(isOpen(p)).toBe(false);
  });

  it("stays open for a press inside it, and for keys other than Escape", async () => {
    const p = await picker();
    await p.open();
    p.q(".voice-options-list")!.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    await settle();
    expect(isOpen(p)).toBe(true);
  });

  // Every way of closing the list also stops a running preview.
  it.each<[string, (p: Awaited<ReturnType<typeof picker>>) => void]>([
    ["choosing a voice", (p) => (p.row("Ash").querySelector(".voice-option-select") as HTMLElement).click()],
    ["the toggle", (p) => p.toggle.click()],
    ["a press outside", (p) => p.outside.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }))],
    ["Escape", () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }))],
    ["leaving the view", (p) => p.unmount()],
  ])("closing by %s stops the preview", async (_, closeIt) => {
    const p = await picker();
    await p.open();
    await p.click(p.demo("Alloy"));
    const [audio] = FakeAudio.made;
    expect(audio.paused).toBe(false);
    audio.currentTime = 1.5;
    closeIt(p);
    await settle();
    expect(isOpen(p)).toBe(false);
    expect(audio.paused).toBe(true);
    expect(audio.currentTime).toBe(0);
    audio.fail();
    await settle();
    expect(p.onNotice).not.toHaveBeenCalled();
    // Opened again, no row is playing.
    if (p.container.isConnected && p.container.firstChild) {
      await p.open();
      expect(p.q(".voice-demo-button.playing")).toBeNull();
    }
  });
});

describe("voice previews", () => {
  it.each(VOICE_OPTIONS.map((o) => [o.id]))("the address of %s", (id) => {
    const embedded = id === "cedar" || id === "marin";
    expect(previewAddress(id)).toBe(
      embedded ? `/sounds/${id}.mp3` : `https://quorvane-voices.s3.amazonaws.com/previews/${id}.mp3`,
    );
  });

  it("plays a remote preview from its address, shows it playing, and stops on a second press", async () => {
    const p = await picker();
    await p.open();
    expect(FakeAudio.made).toHaveLength(0);
    await p.click(p.demo("Nova"));
    expect(fetches).toHaveLength(0);
    const [audio] = FakeAudio.made;
    expect(audio.src).toBe(previewAddress("nova"));
    expect(audio.paused).toBe(false);
    const button = p.demo("Nova");
    expect(button.className).toBe("voice-demo-button playing");
    expect(button.getAttribute("aria-pressed")).toBe("true");
    expect(button.getAttribute("aria-label")).toBe("Stop Nova preview");
    await p.click(button);
    expect(audio.paused).toBe(true);
    expect(p.demo("Nova").className).toBe("voice-demo-button");
    expect(p.demo("Nova").getAttribute("aria-label")).toBe("Play Nova preview");
    expect(FakeAudio.made).toHaveLength(1);
    expect(isOpen(p)).toBe(true);
  });

  it("fetches an embedded preview and plays it from a Blob URL, revoked when it ends", async () => {
    const p = await picker();
    await p.open();
    await p.click(p.demo("Cedar"));
    expect(fetches.map((f) => f.url)).toEqual(["/sounds/cedar.mp3"]);
    expect(p.demo("Cedar").className).toBe("voice-demo-button playing");
    const [audio] = FakeAudio.made;
    expect(audio.paused).toBe(true);
    fetches[0].reply.resolve(mp3());
    await settle();
    expect(audio.src).toBe("blob:test/1");
    expect(audio.paused).toBe(false);
    audio.end();
    await settle();
    expect(p.demo("Cedar").className).toBe("voice-demo-button");
    expect(revoked).toEqual(["blob:test/1"]);
    expect(p.onNotice).not.toHaveBeenCalled();
    // A new start makes a new element and asks for the file again.
    await p.click(p.demo("Cedar"));
    expect(FakeAudio.made).toHaveLength(2);
    expect(fetches).toHaveLength(2);
  });

  it("starting another row's preview stops the first, which then reports nothing", async () => {
    const p = await picker();
    await p.open();
    await p.click(p.demo("Echo"));
    await p.click(p.demo("Sage"));
    const [echo, sage] = FakeAudio.made;
    expect(echo.paused).toBe(true);
    expect(sage.paused).toBe(false);
    expect(
      [...p.container.querySelectorAll(".voice-demo-button.playing")].map((b) =>
        b.getAttribute("aria-label"),
      ),
    ).toEqual(["Stop Sage preview"]);
    echo.fail();
    echo.end();
    await settle();
    expect(p.onNotice).not.toHaveBeenCalled();
    expect(p.demo("Sage").className).toBe("voice-demo-button playing");
  });

  it.each<[string, string, (p: Awaited<ReturnType<typeof picker>>) => void]>([
    ["the element reports an error", "Fable", () => FakeAudio.made[0].fail()],
    ["playback is refused", "Coral", () => {}],
    [
      "the embedded file is missing",
      "Marin",
      () => fetches[0].reply.resolve(new Response("", { status: 404 })),
    ],
    [
      "the embedded file cannot be fetched",
      "Cedar",
      () => fetches[0].reply.reject(new TypeError("Load failed")),
    ],
  ])("a preview that fails (%s) ends with a notice and the list stays open", async (_, label, failIt) => {
    const p = await picker();
    await p.open();
    if (label === "Coral") FakeAudio.refuse = new DOMException("not allowed", "NotAllowedError");
    await p.click(p.demo(label));
    failIt(p);
    await settle();
    expect(p.onNotice.mock.calls).toEqual([[`Could not play the ${label} voice preview.`]]);
    expect(p.q(".voice-demo-button.playing")).toBeNull();
    expect(isOpen(p)).toBe(true);
    // Another preview can be tried.
    FakeAudio.refuse = null;
    await p.click(p.demo("Ash"));
    expect(p.demo("Ash").className).toBe("voice-demo-button playing");
  });

  it("stopping a preview while it is still loading shows no notice and plays nothing later", async () => {
    const p = await picker();
    await p.open();
    await p.click(p.demo("Marin"));
    await p.click(p.demo("Marin"));
    expect(fetches[0].signal.aborted).toBe(true);
    await settle();
    expect(p.onNotice).not.toHaveBeenCalled();
    expect(FakeAudio.made[0].paused).toBe(true);
    expect(FakeAudio.made[0].src).toBe("");
    expect(URL.createObjectURL).not.toHaveBeenCalled();
  });

  it("a fetch that answers after its preview was replaced is dropped", async () => {
    const p = await picker();
    await p.open();
    honourAbort = false;
    await p.click(p.demo("Cedar"));
    const first = fetches[0];
    await p.click(p.demo("Nova"));
    first.reply.resolve(mp3());
    await settle();
    expect(FakeAudio.made[0].src).toBe("");
    expect(FakeAudio.made[1].paused).toBe(false);
    expect(p.demo("Nova").className).toBe("voice-demo-button playing");
    expect(p.onNotice).not.toHaveBeenCalled();
  });
});
