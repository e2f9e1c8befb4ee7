// Types of what require() of this package returns: the automationnative
// addon's exports. Contract messages travel as serialized protobuf bytes
// (contract/*.proto, package com.verevuruz.hub.contract).

/** Bytes of a serialized contract message. */
export type MessageBytes = ArrayBuffer | ArrayBufferView;

/** callback(error, result): error is "" on success. */
export type Callback<T = Buffer | string> = (error: string, result: T) => void;

export interface ClipboardContent {
  value: string;
  type: 'text';
}

/** One application window. Obtained from getApplication(). */
export declare class Win32Application {
  /**
   * The handle: a number (truncated; must fit 32 bits, else RangeError) or a
   * decimal string (parsed as std::stoi does; Error "invalid stoi argument"
   * or "stoi argument out of range"); anything else throws a TypeError.
   * Callable without `new`.
   */
  constructor(handle: number | string);
  /** PNG of the application; a 50x20 black picture when minimized. */
  getImage(): Buffer;
  /** PNG of the window class's small icon; empty without one. */
  getIcon(): Buffer;

  readonly id: string;
  readonly title: string;
  readonly iconHash: 'iconHashStub';
  readonly processName: string;
  readonly processId: string;
  readonly className: string;
  readonly driver: 'win32';
  readonly isJava: boolean;
  readonly isMinimized: boolean;
}

/** Clipboard text with "\n" line ends, or undefined (no text, or busy). */
export function getClipboard(): ClipboardContent | undefined;
/**
 * Replaces the clipboard's text (line feeds are stored as "\r\n"); a
 * non-string sets nothing. Retries for up to 300 ms while another program
 * holds the clipboard.
 */
export function setClipboard(text: string): void;
export function canOpen(...ignored: unknown[]): true;
/** Opens a file, folder, program or link; failures are only logged. */
export function open(target: string, parameters?: string): void;
/** Swallows the user's keyboard and mouse until unblockInput() or Pause. */
export function blockInput(): void;
export function unblockInput(): void;
/** The application of a window, or undefined when it is not one. */
export function getApplication(id: number | string): Win32Application | undefined;
/**
 * Serialized Response.Application messages, ascending by handle. Throws an
 * Error when DERAZARI_APPLIST_VERSION is set but not a decimal integer.
 */
export function getApplications(): Buffer[];
export function clearGuards(): void;
/** The OCR language (any value, converted with String()). */
export function setDefaultOcrLanguage(language: unknown): void;
/**
 * A trigger's callback, on the main thread: (applicationId, componentId) for
 * a click trigger (componentId empty without a component selector), two
 * undefined values for a hot key.
 */
export type TriggerCallback = (applicationId?: string, componentId?: string) => void;
/**
 * Installs a hot key or a click trigger (a serialized Request.Trigger) and
 * returns the callback. Throws a TypeError when the callback is not a
 * function, and an Error with the parser's text when "mouse_button" or
 * "modifiers" is not a decimal integer. A hot key that cannot be registered
 * is logged and dropped.
 */
export function addTrigger<C extends TriggerCallback>(trigger: MessageBytes, callback: C): C;
/** Removes every trigger and unregisters every hot key (ids restart at 0). */
export function clearTriggers(): void;
/**
 * Appends the tree modes of a serialized Request; every window's tree is
 * built anew. A value that cannot be read adds nothing (logged).
 */
export function addTreeModes(request: MessageBytes): void;
/** Empties the tree modes; every window's tree is built anew. */
export function clearTreeModes(): void;

// --- The simulated desktop (present when BOX_PLATFORM is "sim" or unset) ---

export type Rect4 = [number, number, number, number];

export interface SimElement {
  controlType?: string;
  name?: string;
  value?: string;
  className?: string;
  automationId?: string;
  helpText?: string;
  itemStatus?: string;
  legacyValue?: string;
  isPassword?: boolean;
  /** [x, y, width, height]; null: read but empty; absent: unreadable. */
  rect?: Rect4 | null;
  handle?: number;
  offscreen?: boolean;
  enabled?: boolean;
  focusable?: boolean;
  focused?: boolean;
  selected?: boolean;
  text?: string;
  toggle?: 0 | 1 | 2;
  children?: SimElement[];
}

export interface SimWindow {
  handle: number;
  title?: string;
  className?: string;
  processId?: number;
  processPath?: string;
  visible?: boolean;
  minimized?: boolean;
  /** [left, top, right, bottom]. */
  rect?: Rect4;
  layout?: 'en-US' | 'de-DE';
  /** A Java window; an object describes its bridge (platform/README.md). */
  java?: boolean | { vm?: number; context?: object | null };
  /**
   * Internet Explorer, SAP GUI and Excel, each described in the format of
   * the driver's fake of it (platform/README.md, sim section).
   */
  ie?: object | null;
  sap?: { connection?: number; session?: number; disabled?: boolean; window?: object } | null;
  excel?: object | null;
  image?: { fill: string } | { png: string };
  icon?: { png: string } | null;
  element?: SimElement | null;
}

export interface SimScene {
  processId?: number;
  screen?: [number, number];
  foreground?: number;
  cursor?: [number, number];
  clipboard?: { text?: string; image?: boolean } | null;
  clipboardBusy?: number;
  openResults?: Record<string, number>;
  reservedHotKeys?: { modifiers: number; vk: number }[];
  layouts?: ('en-US' | 'de-DE')[];
  windows?: SimWindow[];
}

export type SimInputRecord =
  | { type: 'key'; vk: number; scan: number; flags: number; call: number }
  | { type: 'mouse'; flags: number; dx: number; dy: number; data: number; call: number }
  | { type: 'cursor'; x: number; y: number; call: number };

export interface SimState {
  clipboard: { text?: string; image?: true } | null;
  foreground: number;
  cursor: [number, number];
  input: SimInputRecord[];
  opened: { target: string; parameters: string | null }[];
  hotKeys: { id: number; modifiers: number; vk: number }[];
}

export type SimUserEvent =
  | { type: 'key'; vk: number; up?: boolean }
  | { type: 'mouse'; button?: 0 | 1 | 2 | null; up?: boolean; x: number; y: number };

export declare const sim: {
  /** Throws an Error naming the offending field; the old scene stays. */
  load(scene: SimScene): void;
  state(): SimState;
  clearInput(): void;
  stats(): { captures: Record<string, number>; walks: Record<string, number> };
  /** Returns true when a low-level hook swallowed the event. */
  userInput(event: SimUserEvent): boolean;
  /** Synthetic input from another program; returns the records inserted. */
  sendInput(
    records: (
      | { type: 'key'; vk?: number; scan?: number; flags?: number }
      | { type: 'mouse'; dx?: number; dy?: number; data?: number; flags?: number }
    )[]
  ): number;
} | undefined;
