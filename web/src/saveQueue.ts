// The serial saver of the settings: at most one save runs, and of the values enqueued while it
// runs only the newest is saved next.

export interface SaveQueueOptions<T, R> {
  save: (value: T) => Promise<R> | R;
  onStart?: (value: T) => void;
  onSaved?: (value: T, result: R) => void;
  onFailed?: (value: T, error: unknown) => void;
  onIdle?: () => void;
}

interface IdleWaiter {
  resolve: () => void;
  reject: (error: unknown) => void;
}

type Outcome = { ok: true } | { ok: false; error: unknown };

export class SaveQueue<T, R = T> {
  private pending: { value: T } | null = null;
  private running = false;
  private idleWaiters: IdleWaiter[] = [];

  constructor(private readonly options: SaveQueueOptions<T, R>) {}

  /** Makes the value the next one to save, replacing any value still waiting. */
  enqueue(value: T): void {
    this.pending = { value };
    void this.drain();
  }

  /** Completes when the queue is idle; fails with the error of the last save when that failed. */
  whenIdle(): Promise<void> {
    if (!this.running && this.pending === null) return Promise.resolve();
    return new Promise((resolve, reject) => this.idleWaiters.push({ resolve, reject }));
  }

  private async drain(): Promise<void> {
    if (this.running) return;
    this.running = true;
    let last: Outcome = { ok: true };
    try {
      while (this.pending !== null) {
        const { value } = this.pending;
        this.pending = null;
        notify(() => this.options.onStart?.(value));
        let result: R;
        try {
          result = await this.options.save(value);
        } catch (error) {
          last = { ok: false, error };
          notify(() => this.options.onFailed?.(value, error));
          continue;
        }
        last = { ok: true };
        notify(() => this.options.onSaved?.(value, result));
      }
    } finally {
      // Whatever happened above, the drain ends here and every waiter hears of it.
      this.running = false;
      notify(() => this.options.onIdle?.());
      const waiters = this.idleWaiters;
      this.idleWaiters = [];
      for (const waiter of waiters) {
        if (last.ok) waiter.resolve();
        else waiter.reject(last.error);
      }
    }
  }
}

// A callback that throws must not stop the queue; its error is still visible in the console.
function notify(callback: () => void): void {
  try {
    callback();
  } catch (error) {
    console.error(error);
  }
}
