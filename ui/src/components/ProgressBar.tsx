import { barWidth, type BarStyle } from '../lib/rowView';

const FILL: Record<BarStyle, string> = {
  completed: 'bg-gradient-to-r from-emerald-400 to-green-500',
  downloading: 'bg-gradient-to-r from-emerald-400 via-green-500 to-emerald-400 shimmer-active',
  failed: 'bg-rose-500',
  waiting: 'bg-amber-400',
};

export function ProgressBar({ percent, style, isDark }: { percent: number; style: BarStyle; isDark: boolean }) {
  return (
    <div
      className={`h-2 w-full overflow-hidden rounded-full shadow-inner ${isDark ? 'bg-slate-800' : 'bg-slate-100'}`}
    >
      <div
        data-testid="progress-fill"
        className={`h-full rounded-full transition-all duration-300 ${FILL[style]}`}
        style={{ width: `${barWidth(percent)}%` }}
      />
    </div>
  );
}
