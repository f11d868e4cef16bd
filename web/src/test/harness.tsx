import { render, type ComponentChildren } from "preact";
import { vi } from "vitest";
import type { DesktopBridge } from "../desktop";

/** Lets pending promise callbacks and the renders they cause run. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 10; i++) await Promise.resolve();
}

/** Moves the fake clock on, running the timers and promise callbacks due on the way. */
export async function advance(ms: number): Promise<void> {
  await vi.advanceTimersByTimeAsync(ms);
  await settle();
}

export interface Mounted {
  container: HTMLElement;
  unmount: () => void;
}

const mounted = new Set<HTMLElement>();

export function mount(children: ComponentChildren): Mounted {
  const container = document.createElement("div");
  document.body.appendChild(container);
  render(children, container);
  mounted.add(container);
  return {
    container,
    unmount: () => {
      mounted.delete(container);
      render(null, container);
    },
  };
}

/** Unmounts what the test left mounted, so no listener of it outlives the test. */
export function unmountAll(): void {
  for (const container of mounted) render(null, container);
  mounted.clear();
}

export interface Deferred<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (error: unknown) => void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

type CommandHandler = (args: Record<string, unknown> | undefined) => unknown;

/**
 * A stand-in for the program's bridge: commands answer through handlers given by the test
 * (a thrown value or a rejected promise becomes the rejection), and the test sends events.
 */
export class FakeBridge implements DesktopBridge {
  readonly calls: { command: string; args: Record<string, unknown> | undefined; at: number }[] = [];
  readonly subscriptions = new Map<number, { event: string; handler: (payload: unknown) => void }>();
  readonly unlistened: string[] = [];
  private nextId = 1;

  constructor(private readonly handlers: Record<string, CommandHandler> = {}) {}

  install(): this {
    window.__desktop = this;
    return this;
  }

  on(command: string, handler: CommandHandler): this {
    this.handlers[command] = handler;
    return this;
  }

  async invoke(command: string, args?: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ command, args, at: Date.now() });
    const handler = this.handlers[command];
    if (!handler) throw `Unknown command ${command}`;
    return handler(args);
  }

  async listen(event: string, handler: (payload: unknown) => void) {
    const id = this.nextId++;
    this.subscriptions.set(id, { event, handler });
    return async () => {
      this.subscriptions.delete(id);
      this.unlistened.push(event);
    };
  }

  emit(event: string, payload: unknown): void {
    for (const subscription of [...this.subscriptions.values()]) {
      if (subscription.event === event) subscription.handler(payload);
    }
  }

  callsOf(command: string) {
    return this.calls.filter((call) => call.command === command);
  }

  listenedEvents(): string[] {
    return [...this.subscriptions.values()].map((s) => s.event).sort();
  }
}
