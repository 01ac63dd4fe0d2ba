/**
 * The host object: the page's one link to the native side.
 *
 * The native host injects a bridge shim at document start, before any page script runs. The shim
 * defines `window.__DZ_HOST__` with a single function:
 *
 *   invoke(cmd: string, args: object): Promise<unknown>
 *
 * - `cmd` is one of the 24 command names (snake_case, matched exactly by the native side).
 * - `args` is a plain JSON object keyed by the commands' lowerCamelCase argument names; keys
 *   whose value is not given are left out. Commands without arguments receive `{}`.
 * - The promise resolves with the command's JSON result (already parsed), or rejects with the
 *   command's error text as a plain string (the native side's English message).
 *
 * It may also offer
 *
 *   invokeRaw(cmd: string, args: object): Promise<string | ArrayBuffer>
 *
 * which takes the same arguments and resolves with the reply envelope unparsed, as its text or
 * its UTF-8 bytes: `{"ok":true,"value":...}` or `{"ok":false,"error":"..."}`. A long answer is
 * then parsed off the page's thread, and
 *
 *   onNotice(listener: (kind: string, detail: string) => void): () => void
 *
 * which hands the listener each notice the host has for the user (a save that failed, a file set
 * aside at start-up) once, those from before it listened included, until the returned function
 * is called.
 *
 * The page counts as hosted when that object is present. Only the service layer
 * (`downloadService.ts`) may call `getHost`; views never touch the host object.
 */

export interface DzHost {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  invokeRaw?(cmd: string, args: Record<string, unknown>): Promise<string | ArrayBuffer>;
  onNotice?(listener: (kind: string, detail: string) => void): () => void;
}

export const HOST_GLOBAL = '__DZ_HOST__';

declare global {
  interface Window {
    __DZ_HOST__?: DzHost;
  }
}

export function getHost(): DzHost | undefined {
  if (typeof window === 'undefined') return undefined;
  const host = window[HOST_GLOBAL];
  return host != null && typeof host === 'object' ? host : undefined;
}

export function isHosted(): boolean {
  return getHost() !== undefined;
}
