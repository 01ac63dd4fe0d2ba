// The completion chime: a short sine glide synthesized with Web Audio, so no sound file ships.

type AudioContextCtor = typeof AudioContext;

let shared: AudioContext | null = null;

function audioContextClass(): AudioContextCtor | undefined {
  const w = window as unknown as { AudioContext?: AudioContextCtor; webkitAudioContext?: AudioContextCtor };
  return w.AudioContext ?? w.webkitAudioContext;
}

export function playCompletionChime(): void {
  try {
    const Ctor = audioContextClass();
    if (!Ctor) return;
    if (!shared || shared.state === 'closed') shared = new Ctor();
    const ctx = shared;
    if (ctx.state === 'suspended') void ctx.resume();
    const now = ctx.currentTime;
    const oscillator = ctx.createOscillator();
    const gain = ctx.createGain();
    oscillator.type = 'sine';
    oscillator.frequency.setValueAtTime(587.33, now);
    oscillator.frequency.exponentialRampToValueAtTime(880, now + 0.12);
    gain.gain.setValueAtTime(0.2, now);
    gain.gain.exponentialRampToValueAtTime(0.001, now + 0.6);
    oscillator.connect(gain);
    gain.connect(ctx.destination);
    oscillator.start(now);
    oscillator.stop(now + 0.6);
  } catch (error) {
    console.warn('Audio chime playback error:', error);
  }
}
