import { BookOpen, CloudDownload, ExternalLink, Globe, LifeBuoy, Sparkles } from 'lucide-react';
import type { ReactNode } from 'react';
import { useLanguage } from '../i18n/useLanguage';
import { LINKS } from '../links';
import { APP_VERSION } from '../version';
import { DialogFrame } from './DialogFrame';
import { FooterBand, PANEL_CLASS, PLAIN_BUTTON_CLASS } from './DialogParts';

export interface AboutDialogProps {
  isOpen: boolean;
  onClose: () => void;
}

const PUBLISHER = 'The DiroZadorira project';
const TECHNOLOGY = 'C++20 core · GTK WebKit · React';

function LinkRow({ href, icon, text, hoverBorder }: { href: string; icon: ReactNode; text: string; hoverBorder: string }) {
  return (
    // A new browsing context: the host hands the address to the system browser.
    <a
      href={href}
      target="_blank"
      rel="noreferrer"
      className={`flex items-center gap-3 rounded-xl border px-3 py-2.5 text-sm font-semibold transition-colors ${hoverBorder} border-slate-200 bg-white text-slate-700 hover:bg-slate-50 dark:border-qivo-border dark:bg-qivo-dark/60 dark:text-slate-200 dark:hover:bg-qivo-surface/60`}
    >
      {icon}
      <span className="min-w-0 flex-1 truncate">{text}</span>
      <ExternalLink className="size-3.5 shrink-0 text-slate-400" />
    </a>
  );
}

/** Product name, version, description, three facts and the product's pages. */
export function AboutDialog({ isOpen, onClose }: AboutDialogProps) {
  const { t } = useLanguage();
  const muted = 'text-slate-500 dark:text-slate-400';
  const hover = 'hover:border-cyan-500/60';

  return (
    <DialogFrame
      isOpen={isOpen}
      icon={<CloudDownload className="size-5" />}
      tileClass="bg-linear-to-br from-cyan-500 to-emerald-500 text-white shadow-md shadow-cyan-500/30"
      title={
        <span className="font-extrabold">
          Qivo<span className="text-cyan-500">Download</span>
        </span>
      }
      subtitle={<span className="font-mono">Version {APP_VERSION} (64-bit)</span>}
      closeTooltip={null}
      onClose={onClose}
      cardClass="max-w-md"
    >
      <div className="min-h-0 flex-1 space-y-4 overflow-y-auto p-6">
        <p className="text-sm leading-relaxed text-slate-600 dark:text-slate-300">
          {t(
            'aboutDesc',
            'Next-generation cross-platform download accelerator featuring 8–16 simultaneous chunk multi-segmented downloading, interactive 3D WebGL segment visualization, and scheduled queue management.',
          )}
        </p>

        <div className={`space-y-2 p-4 text-xs ${PANEL_CLASS}`} data-testid="about-facts">
          <div className="flex items-baseline justify-between gap-4">
            <span className={muted}>{t('developerPublisher', 'Developer & Publisher:')}</span>
            <span className="text-end font-bold text-cyan-500">{PUBLISHER}</span>
          </div>
          <div className="flex items-baseline justify-between gap-4">
            <span className={muted}>{t('architecture', 'Architecture:')}</span>
            <span className="text-end font-mono">{TECHNOLOGY}</span>
          </div>
          <div className="flex items-baseline justify-between gap-4">
            <span className={muted}>{t('acceleration', 'Acceleration:')}</span>
            <span className="text-end font-mono text-emerald-500">8–16x HTTP Range</span>
          </div>
        </div>

        <nav className="space-y-2">
          <LinkRow href={LINKS.website} icon={<Globe className="size-4 shrink-0 text-cyan-500" />} text={t('aboutWebsite', 'Official Website')} hoverBorder={hover} />
          <LinkRow href={LINKS.support} icon={<LifeBuoy className="size-4 shrink-0 text-emerald-500" />} text={t('aboutSupport', 'Contact & Support')} hoverBorder={hover} />
          <LinkRow
            href={LINKS.documentation}
            icon={<BookOpen className="size-4 shrink-0 text-purple-500" />}
            text={t('aboutDocumentation', 'Online Documentation')}
            hoverBorder={hover}
          />
          <LinkRow
            href={LINKS.whatsNew}
            icon={<Sparkles className="size-4 shrink-0 text-amber-500" />}
            text={t('aboutWhatsNew', "What's New & Release Notes")}
            hoverBorder="hover:border-amber-500/60"
          />
        </nav>
      </div>

      <FooterBand className="justify-between">
        <span className={`min-w-0 text-[11px] ${muted}`}>{t('aboutCopyright', '© 2025 DiroZadorira. All rights reserved.')}</span>
        <button type="button" className={PLAIN_BUTTON_CLASS} onClick={onClose}>
          {t('close', 'Close')}
        </button>
      </FooterBand>
    </DialogFrame>
  );
}
