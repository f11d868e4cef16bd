import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { invoke, isDesktopShell, listen, unsubscribeAll } from "../desktop";
import { errorText } from "../errors";
import { SaveQueue } from "../saveQueue";
import { readPreviewSettings, writePreviewSettings } from "../settings";
import { loadAfterSettings, replaceIfSame, retryWhileInitializing } from "../sync";
import type { AppSettings, AppStatusPayload, AudioDeviceList, SaveState, TranslationPayload } from "../types";

export const AUTOSAVE_DELAY_MS = 420;
export const SAVED_STATE_MS = 1600;
export const NOTICE_MS = 4800;
export const LOAD_FAILED_PREFIX = "Quorvane could not load its settings. ";
export const DEVICES_REFRESHED = "Audio devices refreshed.";

const INITIAL_STATUS: AppStatusPayload = { phase: "ready", message: "Ready", mode: null };
const NO_DEVICES: AudioDeviceList = { inputs: [], outputs: [], defaultInput: null, defaultOutput: null };

type Timer = ReturnType<typeof setTimeout>;
export type PageName = "home" | "settings";

export interface AppShellState {
  page: PageName;
  setPage: (page: PageName) => void;
  settings: AppSettings | null;
  devices: AudioDeviceList;
  saveState: SaveState;
  status: AppStatusPayload;
  translation: TranslationPayload | null;
  noticeText: string | null;
  dismissNotice: () => void;
  startupError: string | null;
  retryLoad: () => void;
  showNotice: (text: string) => void;
  applySettingsChange: (change: Partial<AppSettings>) => void;
  refreshDevices: () => void;
  /** The one save queue of the page, and the settings it last confirmed (for the update flow). */
  queue: SaveQueue<AppSettings>;
  lastSaved: { readonly current: AppSettings | null };
}

/** The shell's state: loads the settings, saves every edit, and keeps the events' values. */
export function useAppShell(): AppShellState {
  const [page, setPage] = useState<PageName>("home");
  const [settings, setSettings] = useState<AppSettings | null>(null);
  const [savedSettings, setSavedSettings] = useState<AppSettings | null>(null);
  const [devices, setDevices] = useState<AudioDeviceList>(NO_DEVICES);
  const [saveState, setSaveState] = useState<SaveState>("idle");
  const [status, setStatus] = useState<AppStatusPayload>(INITIAL_STATUS);
  const [translation, setTranslation] = useState<TranslationPayload | null>(null);
  const [noticeText, setNoticeText] = useState<string | null>(null);
  const [startupError, setStartupError] = useState<string | null>(null);
  const [loadAttempt, setLoadAttempt] = useState(0);

  const lastSaved = useRef<AppSettings | null>(null);
  const noticeTimer = useRef<Timer | undefined>(undefined);
  const savedStateTimer = useRef<Timer | undefined>(undefined);

  const showNotice = useCallback((text: string) => {
    if (text === "") return;
    clearTimeout(noticeTimer.current);
    setNoticeText(text);
    noticeTimer.current = setTimeout(() => setNoticeText(null), NOTICE_MS);
  }, []);

  const queueRef = useRef<SaveQueue<AppSettings> | null>(null);
  if (queueRef.current === null) {
    queueRef.current = new SaveQueue<AppSettings>({
      save: async (value) => {
        if (isDesktopShell()) return invoke<AppSettings>("update_settings", { settings: value });
        writePreviewSettings(value);
        return value;
      },
      onStart: () => {
        clearTimeout(savedStateTimer.current);
        setSaveState("saving");
      },
      onSaved: (value, reply) => {
        setSettings((current) => replaceIfSame(current, value, reply));
        lastSaved.current = reply;
        setSavedSettings(reply);
        setSaveState("saved");
        savedStateTimer.current = setTimeout(() => setSaveState("idle"), SAVED_STATE_MS);
      },
      onFailed: (value, error) => {
        setSaveState("error");
        const confirmed = lastSaved.current;
        if (confirmed !== null) setSettings((current) => replaceIfSame(current, value, confirmed));
        showNotice(errorText(error));
      },
    });
  }
  const queue = queueRef.current;

  useEffect(
    () => () => {
      clearTimeout(noticeTimer.current);
      clearTimeout(savedStateTimer.current);
    },
    [],
  );

  // The settings load; a run that is superseded or outlived by the shell drops its results. A
  // layout effect, so the load starts as the shell is first shown rather than a frame later.
  useLayoutEffect(() => {
    let valid = true;
    let deviceTimer: Timer | undefined;
    setStartupError(null);

    const adopt = (loaded: AppSettings) => {
      lastSaved.current = loaded;
      setSettings(loaded);
      setSavedSettings(loaded);
    };

    if (!isDesktopShell()) {
      adopt(readPreviewSettings());
      return () => {
        valid = false;
      };
    }

    retryWhileInitializing(() => invoke<AppSettings>("get_settings")).then(
      (loaded) => {
        if (!valid) return;
        adopt(loaded);
        // The first screen does not wait for the device enumeration.
        deviceTimer = setTimeout(() => {
          loadAfterSettings(
            { loadAudioDevices: () => invoke<AudioDeviceList>("list_audio_devices") },
            {
              onAudioDevices: (list) => {
                if (valid) setDevices(list);
              },
              onError: (failure) => {
                if (valid) showNotice(errorText(failure));
              },
            },
          );
        }, 0);
      },
      (failure) => {
        if (valid) setStartupError(LOAD_FAILED_PREFIX + errorText(failure));
      },
    );
    return () => {
      valid = false;
      clearTimeout(deviceTimer);
    };
  }, [loadAttempt, showNotice]);

  // Events of the engine, heard from the start so that nothing sent during loading is lost.
  useLayoutEffect(() => {
    if (!isDesktopShell()) return;
    const subscriptions = [
      listen<AppStatusPayload>("app-status", (payload) => setStatus(payload)),
      listen<unknown>("app-error", (payload) => showNotice(String(payload))),
      listen<TranslationPayload>("translation", (payload) => setTranslation(payload)),
    ];
    return () => void unsubscribeAll(subscriptions);
  }, [showNotice]);

  // Autosave: a layout effect, so the timer starts in the same frame as the edit.
  useLayoutEffect(() => {
    if (settings === null || savedSettings === null || settings === savedSettings) return;
    const timer = setTimeout(() => queue.enqueue(settings), AUTOSAVE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [settings, savedSettings, queue]);

  const applySettingsChange = useCallback((change: Partial<AppSettings>) => {
    setSettings((current) => (current === null ? current : { ...current, ...change }));
  }, []);

  const refreshDevices = useCallback(() => {
    if (!isDesktopShell()) return;
    invoke<AudioDeviceList>("list_audio_devices").then(
      (list) => {
        setDevices(list);
        showNotice(DEVICES_REFRESHED);
      },
      (failure) => showNotice(errorText(failure)),
    );
  }, [showNotice]);

  // "Dismiss" leaves the notice timer running; the next notice cancels it.
  const dismissNotice = useCallback(() => setNoticeText(null), []);
  const retryLoad = useCallback(() => setLoadAttempt((n) => n + 1), []);

  return {
    page,
    setPage,
    settings,
    devices,
    saveState,
    status,
    translation,
    noticeText,
    dismissNotice,
    startupError,
    retryLoad,
    showNotice,
    applySettingsChange,
    refreshDevices,
    queue,
    lastSaved,
  };
}
