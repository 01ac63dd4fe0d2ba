import { barWidth, type BarStyle } from '../lib/rowView';

const FILL: Record<BarStyle, string> = {
  completed: 'bg-gradient-to-r from-emerald-400 to-green-500',
  downloading: 'bg-gradient-to-r from-emerald-400 via-green-500 to-emerald-400 shimmer-active',
  failed: 'bg-rose-500',
  waiting: 'bg-amber-400',
};

export function ProgressBar({ percent, style }: { percent: number; style: BarStyle }) {
  return (
    <div className="h-2 w-full overflow-hidden rounded-full bg-slate-100 shadow-inner dark:bg-slate-800">
      <div
        data-testid="progress-fill"
        className={`h-full rounded-full transition-all duration-300 ${FILL[style]}`}
        style={{ width: `${barWidth(percent)}%` }}
      />
    </div>
  );
}
