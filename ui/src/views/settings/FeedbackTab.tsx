import { LoaderCircle, type LucideIcon, Volume2 } from 'lucide-react';
import type { AppState } from '../../engine/state';
import { platform } from '../../host/platform';
import { useAppState, useEngine } from './engineContext';
import { ToggleRow } from './Toggle';
import './InfoTabs.css';

interface Row {
  title: string;
  sub: string;
  warn?: string;
  Icon: LucideIcon;
  tile: string;
  iconColour: string;
  logTag: string;
  field: 'soundEnabled' | 'loadingEnabled';
  set(s: AppState, on: boolean): void;
}

function rows(): readonly Row[] {
  return platform() === 'linux' ? LINUX_ROWS : MAC_ROWS;
}

const MAC_ROWS: readonly Row[] = [
  {
    title: 'Sound Feedback',
    sub: 'Play sounds on start/complete',
    Icon: Volume2,
    tile: '#3b82f633',
    iconColour: '#60a5fa',
    logTag: '[Settings] Sound:',
    field: 'soundEnabled',
    set: (s, on) => s.setSoundEnabled(on),
  },
  {
    title: 'Loading Indicator',
    sub: 'Show loading window',
    warn: '⚠️ May not work in fullscreen',
    Icon: LoaderCircle,
    tile: '#a855f733',
    iconColour: '#c084fc',
    logTag: '[Settings] Loading:',
    field: 'loadingEnabled',
    set: (s, on) => s.setLoadingEnabled(on),
  },
];

// On Linux the cues are the desktop's event sounds, and Esc cancels through
// the app's own grab while a translation runs.
const LINUX_ROWS: readonly Row[] = [
  { ...MAC_ROWS[0], sub: 'Play sounds on start/complete (the desktop\'s sound theme)' },
  { ...MAC_ROWS[1], sub: 'Show loading window · Esc cancels', warn: '⚠️ May be hidden behind fullscreen windows' },
];

function FeedbackRow({ row }: { row: Row }) {
  const { state } = useEngine();
  const checked = useAppState((s) => s[row.field]);
  const { Icon } = row;
  return (
    <section className="card">
      <ToggleRow
        className="feedback-row"
        label={row.title}
        logTag={row.logTag}
        checked={checked}
        onToggle={(on) => row.set(state.getState(), on)}
      >
        <div className="feedback-left">
          <span className="icon-tile" style={{ background: row.tile }}>
            <Icon size={18} color={row.iconColour} />
          </span>
          <div>
            <div className="feedback-title">{row.title}</div>
            <div className="feedback-sub">{row.sub}</div>
            {row.warn && <div className="feedback-warn">{row.warn}</div>}
          </div>
        </div>
      </ToggleRow>
    </section>
  );
}

export function FeedbackTab() {
  return (
    <div className="tab-column info">
      {rows().map((row) => (
        <FeedbackRow key={row.field} row={row} />
      ))}
      <section className="card recommendation">
        <div className="recommendation-title">Recommendation:</div>
        <ul>
          <li>
            <b>Sound ON</b> - Works everywhere
          </li>
          <li>
            <b>Loading ON</b> - Visual feedback
          </li>
        </ul>
      </section>
    </div>
  );
}
