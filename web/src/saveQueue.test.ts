import { describe, expect, it, vi } from "vitest";
import { SaveQueue } from "./saveQueue";
import { deferred, settle, type Deferred } from "./test/harness";

/** A queue whose saves wait until the test answers them, in order. */
function controlledQueue(callbacks: Partial<ConstructorParameters<typeof SaveQueue<string>>[0]> = {}) {
  const saves: { value: string; reply: Deferred<string> }[] = [];
  const events: string[] = [];
  const queue = new SaveQueue<string>({
    save: (value) => {
      const reply = deferred<string>();
      saves.push({ value, reply });
      return reply.promise;
    },
    onStart: (value) => events.push(`start ${value}`),
    onSaved: (value, result) => events.push(`saved ${value} -> ${result}`),
    onFailed: (value, error) => events.push(`failed ${value}: ${String(error)}`),
    onIdle: () => events.push("idle"),
    ...callbacks,
  });
  return { queue, saves, events };
}

describe("SaveQueue", () => {
  it("saves the newest of the values enqueued while a save runs, once", async () => {
    const { queue, saves, events } = controlledQueue();
    queue.enqueue("a");
    queue.enqueue("b");
    queue.enqueue("c");
    queue.enqueue("d");
    expect(saves.map((s) => s.value)).toEqual(["a"]);
    saves[0].reply.resolve("A");
    await settle();
    expect(saves.map((s) => s.value)).toEqual(["a", "d"]);
    saves[1].reply.resolve("D");
    await settle();
    expect(events).toEqual(["start a", "saved a -> A", "start d", "saved d -> D", "idle"]);
  });

  it("is idle at once when nothing runs or waits", async () => {
    const { queue } = controlledQueue();
    await expect(queue.whenIdle()).resolves.toBeUndefined();
  });

  it.each([
    ["succeeded", ["ok"], "resolves"],
    ["failed", ["fail"], "rejects"],
    ["failed after an earlier success", ["ok", "fail"], "rejects"],
    ["succeeded after an earlier failure", ["fail", "ok"], "resolves"],
  ])("tells the waiters how the drain's last save went when it %s", async (_, outcomes, expected) => {
    const { queue, saves } = controlledQueue();
    queue.enqueue("v0");
    const waiting = queue.whenIdle();
    const settledWaiting =
      expected === "resolves"
        ? expect(waiting).resolves.toBeUndefined()
        : expect(waiting).rejects.toBe("refused");
    for (let i = 0; i < outcomes.length; i++) {
      if (i + 1 < outcomes.length) queue.enqueue(`v${i + 1}`);
      if (outcomes[i] === "ok") saves[i].reply.resolve("stored");
      else saves[i].reply.reject("refused");
      await settle();
    }
    await settledWaiting;
  });

  it("does not remember a failure for a later wait", async () => {
    const { queue, saves } = controlledQueue();
    queue.enqueue("a");
    const first = queue.whenIdle();
    saves[0].reply.reject("refused");
    await expect(first).rejects.toBe("refused");
    await expect(queue.whenIdle()).resolves.toBeUndefined();
  });

  it("ends its drain and settles waiters when callbacks throw", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const { queue, saves } = controlledQueue({
      onStart: () => {
        throw new Error("onStart");
      },
      onSaved: () => {
        throw new Error("onSaved");
      },
      onIdle: () => {
        throw new Error("onIdle");
      },
    });
    queue.enqueue("a");
    const waiting = queue.whenIdle();
    saves[0].reply.resolve("A");
    await expect(waiting).resolves.toBeUndefined();
    // The queue runs again afterwards: it was not left marked as running.
    queue.enqueue("b");
    expect(saves.map((s) => s.value)).toEqual(["a", "b"]);
    errors.mockRestore();
  });

  it("treats a save that throws at once as a failed save and goes on", async () => {
    const failed = vi.fn();
    const saved: string[] = [];
    const queue = new SaveQueue<string>({
      save: (value) => {
        if (value === "a") throw new Error("storage refused");
        saved.push(value);
        return value;
      },
      onFailed: failed,
    });
    queue.enqueue("a");
    expect(failed).toHaveBeenCalledWith("a", expect.any(Error));
    queue.enqueue("b");
    await queue.whenIdle();
    expect(saved).toEqual(["b"]);
  });

  it("saves a value enqueued by a callback in the same drain", async () => {
    const seen: string[] = [];
    const queue: SaveQueue<string> = new SaveQueue<string>({
      save: async (value) => {
        seen.push(value);
        return value;
      },
      onSaved: (value) => {
        if (value === "a") queue.enqueue("b");
      },
    });
    queue.enqueue("a");
    await queue.whenIdle();
    await settle();
    expect(seen).toEqual(["a", "b"]);
  });

  it("can hold any value, also undefined", async () => {
    const seen: unknown[] = [];
    const queue = new SaveQueue<undefined | null>({ save: async (value) => void seen.push(value) });
    queue.enqueue(undefined);
    await queue.whenIdle();
    queue.enqueue(null);
    await queue.whenIdle();
    expect(seen).toEqual([undefined, null]);
  });
});
