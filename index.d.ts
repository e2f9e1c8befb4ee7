// Types of both layers of this package: what require('box') returns (the
// automationnative addon's exports; contract messages travel as serialized
// protobuf bytes, contract/*.proto, package com.verevuruz.hub.contract), and
// the object types of the promise layer require('box/promises'), whose
// functions promises.d.ts declares.

/** Bytes of a serialized contract message. */
export type MessageBytes = ArrayBuffer | ArrayBufferView;

/** callback(error, result): error is "" on success. */
export type Callback<T = Buffer | string> = (error: string, result: T) => void;

export interface ClipboardContent {
  value: string;
  type: 'text';
}

/** Where moveMouse goes: an anchor of the target (0 to 8, a 3x3 grid row by row) plus an offset. */
export type MovePoint = [anchor: number, dx: number, dy: number];

export interface MoveMouseOptions {
  /** A serialized Request.Finder; without it the target is the window's bounds. */
  finder?: ArrayBuffer;
  xy?: MovePoint[];
}

/** The addon's listener event names. */
export type NativeEventName = 'newImage' | 'imageUpdate' | 'treeUpdate' | (string & {});

/**
 * One application window, as getApplication() returns it (the class itself
 * is not exported). Asynchronous results arrive as callback(error, result):
 * error "" on success.
 */
export interface Win32Application {
  /** PNG of the application; a 50x20 black picture when minimized. */
  getImage(): Buffer;
  /** PNG of the window class's small icon; empty without one. */
  getIcon(): Buffer;
  /** Moves the cursor to each point in turn; result: a serialized StateChange of type MOUSE. */
  moveMouse(options: MoveMouseOptions, callback: Callback<Buffer>): void;
  /** Wheel notches; positive away from the user. */
  scrollMouse(amount: number, horizontal?: boolean): void;
  /** Presses (down) or releases a button: 0 left, 1 right, 2 middle. */
  toggleMouse(button: number, down: boolean): void;
  /** `count` clicks of a button (0 left, 1 right, 2 middle); the callback runs before the return. */
  click(button: number, count: number, callback?: Callback<Buffer> | null): void;
  bringToFront(): void;
  /** A serialized Request.Finder; result: a serialized StateChange of type EXTRACT. */
  extract(finder: ArrayBuffer, callback: Callback<Buffer>): void;
  /** A serialized Request.Finder; result: a serialized StateChange of type EXTRACT_TREE. */
  extractSubTree(finder: ArrayBuffer, callback: Callback<Buffer>): void;
  /**
   * Text by OCR in the first match. fontSize 0 (small) to 2 (large); mode
   * true for dark text on a light ground. Result: the text's UTF-8 bytes.
   */
  extractOcr(finder: ArrayBuffer, fontSize: number, mode: boolean, thresholdDelta: number,
    callback: Callback<Buffer>): void;
  /**
   * Types a text (at most 1 MiB of UTF-8) in the window's keyboard layout.
   * Short text is typed before the call returns when no earlier input is
   * queued; longer text is typed off the main thread, and input asked for
   * later follows it. The callback gets "" once all was typed, else why not.
   */
  sendText(text: string, callback?: Callback<string> | null): void;
  /** A key of the key-name table ("VK_RETURN") down or up; false for an unknown name. */
  toggleKey(name: string, down: boolean): boolean;
  /**
   * A key name ("VK_DELETE") with modifier bits (1 Shift, 2 Alt, 4 Ctrl, 8
   * Win), or a keystroke list; false when a keystroke list does not parse.
   */
  pressKey(spec: string, modifiers: number): boolean;
  /** Result: a serialized StateChange of type TREE; boxes relative to the tree's extent. */
  getTree(callback: Callback<Buffer>): void;
  /**
   * Installs a serialized Request.Guards (replacing the window's earlier
   * set); the callback receives a serialized Response of type GUARD for the
   * first satisfied guard. Throws an Error for a request the manager refuses.
   */
  addGuards(guards: ArrayBuffer, callback: Callback<Buffer>): void;
  clearGuards(): void;
  /** A serialized Request.Find; result: the found node id, "" when none after the after node. */
  find(request: ArrayBuffer, callback: Callback<string>): void;
  suspendTreeUpdates(): void;
  resumeTreeUpdates(): void;
  /** callback("", buffer of a serialized StateChange) for each event of that name. */
  addEventListener(name: NativeEventName, callback: Callback<Buffer>): void;
  removeEventListener(name: NativeEventName): void;
  removeAllEventListeners(): void;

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
 * returns the callback. Throws a TypeError when the trigger is not a buffer
 * holding a complete Request.Trigger or the callback is not a function, and
 * an Error with the parser's text when "mouse_button" or "modifiers" is not
 * a decimal integer, for an unknown type, and for a click trigger without a
 * "finder" option or whose finder cannot answer (an invalid content
 * pattern). MANUAL and application triggers add nothing. A hot key that
 * cannot be registered is logged and dropped.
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
  /** The latest 65,536 records since clearInput(); call numbers go on past dropped ones. */
  input: SimInputRecord[];
  /** The latest 4,096 open requests since clearInput(). */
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

// --- The promise layer: require('box/promises') (promises.d.ts) ----------

/** A rectangle: x and y of the top-left corner, width and height, in pixels. */
export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** One node of a component tree, decoded. */
export interface TreeNode {
  /**
   * The node id, usable as a selector: ":root" and ">name:nth-child(i)" per
   * level; null inside a subtree whose place in the window is not known.
   */
  id: string | null;
  kind: 'component' | 'text';
  /** The component's type ("button", "push_button", "window") or the text node's name. */
  name: string;
  /** A text node's text ("" for a component). */
  value?: string;
  attributes: Record<string, string>;
  /** Derived attributes: x, y, width and height of the box, and the driver's extras. */
  derived: Record<string, string | number>;
  /** Relative to the window's top-left corner (the tree's extent). */
  box: Box;
  hints: { mouseInput?: boolean; keyInput?: boolean; enumerable?: boolean; scrollable?: boolean };
  children: TreeNode[];
  parent: TreeNode | null;
  /** Its text children joined when it has any, else its text attribute (even empty), else its name. */
  readonly text: string;
  walk(): IterableIterator<TreeNode>;
  find(predicate: (node: TreeNode) => boolean): TreeNode | undefined;
  byId(id: string): TreeNode | undefined;
  /** One line: name, readable attributes, box, node id. `attributes: true` shows all. */
  describe(options?: { attributes?: string[] | true }): string;
  /** The subtree, indented, one node a line with its node id. */
  format(options?: { attributes?: string[] | true }): string;
  toString(): string;
}

/** What application() looks for; a string or RegExp alone is a title. */
export interface ApplicationQuery {
  title?: string | RegExp;
  /** The process name. */
  name?: string | RegExp;
  id?: number | string;
}

export interface TimeoutOptions {
  /** Milliseconds; default 5000. */
  timeout?: number;
}

export type MouseButton = 'left' | 'right' | 'middle';
export type Anchor =
  | 'topLeft' | 'top' | 'topRight' | 'left' | 'center' | 'right'
  | 'bottomLeft' | 'bottom' | 'bottomRight';

export interface ClickOptions extends TimeoutOptions {
  button?: MouseButton;
  count?: number;
  /** An anchor of the component, or a point relative to its top-left corner. */
  position?: Anchor | { x: number; y: number };
}

/** attached: something matches; detached: nothing matches; removed: matched, then not. */
export type WaitState = 'attached' | 'detached' | 'removed';

export interface WaitForOptions extends TimeoutOptions {
  state?: WaitState;
  /** The whole text of the component's text children must match (a string: exactly). */
  hasText?: string | RegExp;
}

/** A guard's report: the first match's node id and its box on the screen. */
export interface WaitResult {
  id: string | null;
  screenBox: Box | null;
}

export interface OcrOptions extends TimeoutOptions {
  fontSize?: 'small' | 'medium' | 'large' | 0 | 1 | 2;
  /** Dark text on a light ground (default true). */
  dark?: boolean;
  thresholdDelta?: number;
}

export interface LocatorOptions extends TimeoutOptions {
  hasText?: string | RegExp;
  /** More than one match is an error (default true). */
  strict?: boolean;
}

export interface ImageEvent {
  type: 'image';
  applicationId: number;
  /** PNG of the whole window. */
  image: Buffer;
}
export interface ImageUpdateEvent {
  type: 'imageUpdate';
  applicationId: number;
  /** The changed region, relative to the window. */
  box: Box;
  image: Buffer;
  format: 'png' | 'rgba';
}
export interface TreeUpdateEvent {
  type: 'treeUpdate';
  applicationId: number;
  /** Child positions (0-based) from the root to the replaced subtree; empty for the whole tree. */
  location: number[];
  whole: boolean;
  tree: TreeNode;
}
export interface EventMap {
  image: ImageEvent;
  imageUpdate: ImageUpdateEvent;
  treeUpdate: TreeUpdateEvent;
}
export type EventName = keyof EventMap;

/** A selector in an application, resolved anew and waited for (through guards) at each action. */
export interface Locator {
  readonly selector: string;
  readonly strict: boolean;
  readonly timeout: number;
  locator(selector: string, options?: LocatorOptions): Locator;
  first(): Locator;
  waitFor(options?: { state?: WaitState; timeout?: number }): Promise<void>;
  count(): Promise<number>;
  click(options?: ClickOptions): Promise<void>;
  dblclick(options?: ClickOptions): Promise<void>;
  /**
   * Clicks and, when the component can take the keyboard focus, waits until
   * the tree shows it has it (what fill, type and press do first).
   */
  focus(options?: ClickOptions): Promise<void>;
  /** Focuses (as focus()), selects all (Control+A) and types `text` over it. */
  fill(text: string, options?: ClickOptions): Promise<void>;
  type(text: string, options?: ClickOptions): Promise<void>;
  press(keys: string, options?: ClickOptions): Promise<void>;
  /** The match's subtree, with node ids. */
  node(options?: TimeoutOptions): Promise<TreeNode>;
  text(options?: TimeoutOptions): Promise<string>;
  attribute(key: string, options?: TimeoutOptions): Promise<string | null>;
  /** Relative to the window's top-left corner. */
  box(options?: TimeoutOptions): Promise<Box>;
  /** PNG of the component. */
  image(options?: TimeoutOptions): Promise<Buffer>;
  ocr(options?: OcrOptions): Promise<string>;
  toString(): string;
}

/** One application window, with promise methods. */
export interface Application {
  readonly id: number;
  /** The process name. */
  readonly name: string;
  readonly title: string;
  readonly attributes: Record<string, string>;
  /** The addon's own object of this window. */
  readonly native: Win32Application;
  tree(): Promise<TreeNode>;
  /** PNG of the window. */
  image(): Promise<Buffer>;
  icon(): Promise<Buffer | null>;
  /**
   * The node id of the first match inside the first match of `within`
   * (whose text `hasText` tests), after the first match of `after`; null when none.
   */
  find(selector: string, options?: { within?: string; after?: string; hasText?: string | RegExp }): Promise<string | null>;
  findAll(selector: string, options?: { limit?: number }): Promise<string[]>;
  count(selector: string, options?: { hasText?: string | RegExp }): Promise<number>;
  extractTrees(selector: string, options?: { hasText?: string | RegExp }): Promise<TreeNode[]>;
  extract(selector: string, options?: { hasText?: string | RegExp }): Promise<{ node: TreeNode; box: Box; image: Buffer }[]>;
  ocr(selector?: string, options?: OcrOptions): Promise<string>;
  locator(selector: string, options?: LocatorOptions): Locator;
  /** Without a selector: clicks where the cursor is. */
  click(selector?: string | null, options?: ClickOptions): Promise<void>;
  /** Screen position the cursor went to. */
  moveTo(selector?: string | null, options?: { anchor?: Anchor | number; dx?: number; dy?: number }): Promise<{ x: number; y: number }>;
  type(text: string): Promise<void>;
  /** "Enter", "Control+A", "Shift+Tab", "F5", or a driver key name ("VK_RETURN"). */
  press(keys: string): Promise<void>;
  scroll(amount: number, options?: { horizontal?: boolean }): Promise<void>;
  bringToFront(): Promise<void>;
  waitFor(selector: string, options?: WaitForOptions): Promise<WaitResult>;
  waitForStable(options?: { quiet?: number; timeout?: number }): Promise<void>;
  describe(): string;
  on<E extends EventName>(event: E, listener: (event: EventMap[E]) => void): this;
  off<E extends EventName>(event: E, listener: (event: EventMap[E]) => void): this;
  once<E extends EventName>(event: E, listener: (event: EventMap[E]) => void): this;
  events<E extends EventName>(types?: E | E[]): AsyncIterableIterator<EventMap[E]>;
}

/** Request.Selector in protobufjs object form, enums as names. */
export interface SelectorMessage {
  token: {
    combinator: 'DESCENDANT' | 'CHILD' | 'SIBLING' | 'NEIGHBOR';
    name: string;
    attributes: {
      attribute: string;
      attributeMatchRule: 'NONE' | 'EQUALS' | 'PREFIX' | 'INFIX' | 'SUFFIX' | 'WORDMATCH' | 'GTE' | 'LTE';
      attributeValue: string;
      isDerivedAttribute: boolean;
    }[];
    requiredIndex: number;
    requiredTypeIndex: number;
    rootMatch: boolean;
  }[];
}
