import type { ReactNode, Ref } from 'react';

/**
 * A round button that shows only an icon. `title` is its accessible name and, unless `tooltip` is
 * false, its tooltip too. `className` gives the size and the look.
 */
export function IconButton({
  ref,
  title,
  tooltip = true,
  onClick,
  className,
  children,
}: {
  ref?: Ref<HTMLButtonElement>;
  title: string;
  tooltip?: boolean;
  onClick: () => void;
  className: string;
  children: ReactNode;
}) {
  return (
    <button
      ref={ref}
      type="button"
      title={tooltip ? title : undefined}
      aria-label={title}
      onClick={onClick}
      className={`flex items-center justify-center rounded-full transition-colors ${className}`}
    >
      {children}
    </button>
  );
}
