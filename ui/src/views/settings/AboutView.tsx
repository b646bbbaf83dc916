import { useEffect, useRef, useState } from 'react';
import { ChevronDown, ChevronRight, X } from 'lucide-react';
import { platform } from '../../host/platform';
import { PRODUCT_NAME, VERSION } from '../product';
import { type Notice, type Notices, loadNotices, matching } from './notices';
import './AboutView.css';

/** Help › About: the product, its license, and the searchable list of open-source licenses. */
export function AboutView({ onClose }: { onClose: () => void }) {
  const [notices, setNotices] = useState<Notices | null>(null);
  const [failure, setFailure] = useState('');
  const [query, setQuery] = useState('');
  const [open, setOpen] = useState<string | null>(null);
  const search = useRef<HTMLInputElement>(null);

  useEffect(() => {
    let live = true;
    loadNotices().then(
      (n) => live && setNotices(n),
      (e: unknown) => live && setFailure(e instanceof Error ? e.message : String(e)),
    );
    search.current?.focus();
    return () => {
      live = false;
    };
  }, []);

  const mac = platform() === 'mac';
  const title = mac ? `${PRODUCT_NAME} v${VERSION}` : `${PRODUCT_NAME} ${VERSION}`;
  const tagline = mac ? 'Quillbox with AI' : 'Translates selected text in any application (quillbox)';
  const shown = notices ? matching(notices.packages, query) : [];

  return (
    <div
      className="about-backdrop"
      onMouseDown={(e) => e.target === e.currentTarget && onClose()}
      onKeyDown={(e) => {
        if (e.key === 'Escape') {
          e.stopPropagation();
          onClose();
        }
      }}
    >
      <section className="about" role="dialog" aria-modal="true" aria-labelledby="about-title">
        <header className="about-header">
          <div>
            <h2 id="about-title" className="about-title">{title}</h2>
            <p className="about-tagline">{tagline}</p>
          </div>
          <button type="button" className="about-close" aria-label="Close" onClick={onClose}>
            <X size={16} />
          </button>
        </header>
        {notices && (
          <NoticeEntry
            notice={notices.app}
            label={`${PRODUCT_NAME} is free software under the ${notices.app.license} License`}
            open={open === '\0app'}
            toggle={() => setOpen(open === '\0app' ? null : '\0app')}
          />
        )}
        <h3 className="about-heading">Open-source licenses</h3>
        <input
          ref={search}
          type="search"
          className="about-search"
          aria-label="Search licenses"
          placeholder="Search by package, license or copyright holder"
          value={query}
          onChange={(e) => setQuery(e.target.value)}
        />
        <div className="about-list" role="list" aria-label="Open-source licenses">
          {failure && <p className="about-empty">The license list could not be read ({failure}).</p>}
          {!notices && !failure && <p className="about-empty">Loading…</p>}
          {notices &&
            shown.map((n) => (
              <div role="listitem" key={n.name}>
                <NoticeEntry
                  notice={n}
                  label={`${n.name}${n.version ? ` ${n.version}` : ''}`}
                  open={open === n.name}
                  toggle={() => setOpen(open === n.name ? null : n.name)}
                />
              </div>
            ))}
          {notices && shown.length === 0 && <p className="about-empty">No license matches “{query.trim()}”.</p>}
        </div>
      </section>
    </div>
  );
}

function NoticeEntry({ notice, label, open, toggle }: { notice: Notice; label: string; open: boolean; toggle: () => void }) {
  const Chevron = open ? ChevronDown : ChevronRight;
  return (
    <div className={`about-entry${open ? ' open' : ''}`}>
      <button type="button" className="about-entry-line" aria-expanded={open} onClick={toggle}>
        <Chevron size={14} />
        <span className="about-entry-name">{label}</span>
        <span className="about-entry-license">{notice.license}</span>
      </button>
      {open && (
        <div className="about-entry-text" aria-label={`License of ${notice.name}`}>
          {paragraphs(notice.text).map((p, i) => (
            <p key={i}>{p}</p>
          ))}
        </div>
      )}
    </div>
  );
}

/** A license text's paragraphs, its lines joined: the panel is narrower than the text's 80 columns. */
export function paragraphs(text: string): string[] {
  return text
    .split(/\n\s*\n/)
    .map((p) => p.replace(/\s*\n\s*/g, ' ').trim())
    .filter(Boolean);
}
