import { LoaderCircle, Volume2 } from 'lucide-react';
import { useAppState } from '../../engine/state';
import './InfoTabs.css';

export function FeedbackTab() {
  const soundEnabled = useAppState((s) => s.soundEnabled);
  const loadingEnabled = useAppState((s) => s.loadingEnabled);
  return (
    <div className="tab-column info">
      <section className="card">
        <label className="feedback-row">
          <div className="feedback-left">
            <span className="icon-tile" style={{ background: '#3b82f633' }}>
              <Volume2 size={18} color="#60a5fa" />
            </span>
            <div>
              <div className="feedback-title">Sound Feedback</div>
              <div className="feedback-sub">Play sounds on start/complete</div>
            </div>
          </div>
          <input
            type="checkbox"
            className="checkbox"
            aria-label="Sound Feedback"
            checked={soundEnabled}
            onChange={(e) => {
              console.log('[Settings] Sound:', e.target.checked);
              useAppState.getState().setSoundEnabled(e.target.checked);
            }}
          />
        </label>
      </section>
      <section className="card">
        <label className="feedback-row">
          <div className="feedback-left">
            <span className="icon-tile" style={{ background: '#a855f733' }}>
              <LoaderCircle size={18} color="#c084fc" />
            </span>
            <div>
              <div className="feedback-title">Loading Indicator</div>
              <div className="feedback-sub">Show loading window</div>
              <div className="feedback-warn">⚠️ May not work in fullscreen</div>
            </div>
          </div>
          <input
            type="checkbox"
            className="checkbox"
            aria-label="Loading Indicator"
            checked={loadingEnabled}
            onChange={(e) => {
              console.log('[Settings] Loading:', e.target.checked);
              useAppState.getState().setLoadingEnabled(e.target.checked);
            }}
          />
        </label>
      </section>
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
