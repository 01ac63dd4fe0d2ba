import type { CellState } from '../lib/rowView';

const CELL_CLASSES: Record<CellState, string> = {
  done: 'bg-emerald-500 shadow-sm shadow-emerald-500/40',
  active: 'bg-sky-400 animate-pulse',
  failed: 'bg-rose-500',
  idle: 'bg-slate-200 dark:bg-slate-800',
};

export function ChunkStrip({ cells }: { cells: readonly CellState[] }) {
  return (
    <div className="flex min-w-0 flex-1 gap-1" data-testid="chunk-strip">
      {cells.map((state, k) => (
        <div
          key={k}
          title={`Chunk #${k + 1}`}
          data-state={state}
          className={`h-2 max-w-6 flex-1 rounded-sm ${CELL_CLASSES[state]}`}
        />
      ))}
    </div>
  );
}
