import { afterEach, describe, expect, it, vi } from 'vitest';

interface Call {
  target: string;
  method: string;
  args: unknown[];
}

/** A Web Audio stand-in that records every scheduling call. */
function fakeAudio(calls: Call[], created: { count: number }) {
  const param = (target: string) => ({
    setValueAtTime: (...args: unknown[]) => calls.push({ target, method: 'set', args }),
    exponentialRampToValueAtTime: (...args: unknown[]) => calls.push({ target, method: 'ramp', args }),
  });
  return class {
    state: AudioContextState = 'running';
    currentTime = 10;
    destination = {};
    constructor() {
      created.count += 1;
    }
    resume() {
      calls.push({ target: 'context', method: 'resume', args: [] });
      return Promise.resolve();
    }
    createOscillator() {
      return {
        type: '',
        frequency: param('frequency'),
        connect: () => {},
        start: (...args: unknown[]) => calls.push({ target: 'oscillator', method: 'start', args }),
        stop: (...args: unknown[]) => calls.push({ target: 'oscillator', method: 'stop', args }),
      };
    }
    createGain() {
      return { gain: param('gain'), connect: () => {} };
    }
  };
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.resetModules();
});

describe('playCompletionChime', () => {
  it('glides a sine from 587.33 Hz to 880 Hz and fades out over 0.6 s on one shared context', async () => {
    const calls: Call[] = [];
    const created = { count: 0 };
    vi.stubGlobal('AudioContext', fakeAudio(calls, created));
    const { playCompletionChime } = await import('./chime');
    playCompletionChime();
    expect(calls).toEqual([
      { target: 'frequency', method: 'set', args: [587.33, 10] },
      { target: 'frequency', method: 'ramp', args: [880, 10.12] },
      { target: 'gain', method: 'set', args: [0.2, 10] },
      { target: 'gain', method: 'ramp', args: [0.001, 10.6] },
      { target: 'oscillator', method: 'start', args: [10] },
      { target: 'oscillator', method: 'stop', args: [10.6] },
    ]);
    playCompletionChime();
    expect(created.count).toBe(1);
  });

  it('does nothing without audio synthesis, and only warns on failure', async () => {
    vi.stubGlobal('AudioContext', undefined);
    const { playCompletionChime } = await import('./chime');
    expect(() => playCompletionChime()).not.toThrow();

    vi.resetModules();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.stubGlobal(
      'AudioContext',
      class {
        constructor() {
          throw new Error('no device');
        }
      },
    );
    const again = await import('./chime');
    again.playCompletionChime();
    expect(warn).toHaveBeenCalledWith('Audio chime playback error:', expect.any(Error));
  });
});
