import { demoAdvance, type DemoStore } from './demoStore';

export const DEMO_TICK_MS = 1000;

/** Advances the samples once a second for the life of the page; returns a stop function. */
export function startDemoTimer(
  store: DemoStore,
  now: () => number = Date.now,
  random: () => number = Math.random,
): () => void {
  const timer = setInterval(() => demoAdvance(store, now(), random), DEMO_TICK_MS);
  return () => clearInterval(timer);
}
