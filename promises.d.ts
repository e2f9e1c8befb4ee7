// Types of require('box/promises'): the promise layer. Its object types live
// in index.d.ts beside the addon's.
import type * as box from './index';

export type {
  Application as ApplicationWindow, Box, TreeNode, Locator as LocatorType, ApplicationQuery,
  ClickOptions, WaitForOptions, WaitResult, OcrOptions, LocatorOptions, EventMap, EventName,
  SelectorMessage, TimeoutOptions, Anchor, MouseButton, WaitState,
  ImageEvent, ImageUpdateEvent, TreeUpdateEvent,
} from './index';

/** The desktop's applications, ascending by id. */
export declare function applications(): Promise<box.Application[]>;
/**
 * The one application that matches, waiting up to `timeout` ms (default
 * 5000) for it to appear; a TimeoutError lists the open applications.
 */
export declare function application(
  query: box.ApplicationQuery | string | RegExp,
  options?: { timeout?: number; interval?: number },
): Promise<box.Application>;

/** Selector text to Request.Selector; a SelectorSyntaxError points at the column. */
export declare function parseSelector(text: string): box.SelectorMessage;
/** The canonical text of a Request.Selector (node ids print as themselves). */
export declare function formatSelector(selector: { token: Partial<box.SelectorMessage['token'][number]>[] }): string;
/** "Control+A" to the addon's pressKey arguments. */
export declare function parseKeys(keys: string): { key: string; modifiers: number };

export declare class SelectorSyntaxError extends SyntaxError {
  readonly reason: string;
  readonly selector: string;
  /** 1-based. */
  readonly column: number;
}
export declare class TimeoutError extends Error {}
/** An error the driver reported through a callback. */
export declare class DriverError extends Error {}

/** The class of application objects (for instanceof). */
export declare const Application: Function & { prototype: box.Application };
/** The class of locators (for instanceof). */
export declare const Locator: Function & { prototype: box.Locator };

/** The addon itself (what require('box') returns), for the hub and raw calls. */
export declare const native: typeof box;
