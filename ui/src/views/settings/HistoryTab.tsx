import { useCallback, useEffect, useState } from 'react';
import { useStore } from 'zustand';
import { notKeptText, PAUSE_MS } from '../../engine/history';
import { error as logError, log, messageOf } from '../../engine/log';
import type { HistoryEntry } from '../../host/services';
import { showError, showSuccess } from '../toasts';
import { useAppState, useEngine } from './engineContext';
import { ToggleRow } from './Toggle';
import './ActionsTab.css';

const PAGE = 50;

function when(ms: number): string {
  return new Date(ms).toLocaleString();
}

/**
 * The history: its settings, a search over original and result, the entries
 * newest first with copy, run again and delete, clear all and the export.
 * A search never shows an error page: a failure is a line above the list.
 */
export function HistoryTab() {
  const { state, services, history, pipeline } = useEngine();
  const enabled = useAppState((s) => s.historyEnabled);
  const terminals = useAppState((s) => s.historyTerminals);
  const maxEntries = useAppState((s) => s.historyMaxEntries);
  const maxDays = useAppState((s) => s.historyMaxDays);
  const pausedUntil = useAppState((s) => s.historyPausedUntil);
  const status = useStore(history.store, (v) => v.status);
  const added = useStore(history.store, (v) => v.added);
  const [query, setQuery] = useState('');
  const [entries, setEntries] = useState<HistoryEntry[]>([]);
  const [total, setTotal] = useState(0);
  const [limit, setLimit] = useState(PAGE);
  const [problem, setProblem] = useState<string | null>(null);
  const [confirmClear, setConfirmClear] = useState(false);
  const [reload, setReload] = useState(0);
  const now = Date.now();
  const paused = pausedUntil > now;

  useEffect(() => {
    let live = true;
    // Typing waits a moment before it searches.
    const timer = setTimeout(() => {
      services.history.search(query, limit).then(
        (page) => {
          if (!live) return;
          setEntries(page.entries);
          setTotal(page.total);
          setProblem(null);
        },
        (e) => {
          if (!live) return;
          setEntries([]);
          setTotal(0);
          setProblem(`The history could not be searched: ${messageOf(e)}`);
        },
      );
    }, 150);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [services, query, limit, added, reload]);

  const copy = useCallback(
    (text: string, what: string) => {
      services.clipboard.writeText(text).then(
        () => showSuccess(`${what} copied`),
        (e) => showError(`Could not copy: ${messageOf(e)}`),
      );
    },
    [services],
  );

  const runAgain = (entry: HistoryEntry) => {
    log('[History] Run again:', entry.action);
    pipeline.runAgain(entry.action, entry.original).catch((e) => {
      logError('[History] Could not run again:', messageOf(e));
      showError(messageOf(e));
    });
  };

  const remove = (entry: HistoryEntry) => {
    services.history.remove(entry.id).then(
      () => setReload((n) => n + 1),
      (e) => showError(`Could not delete: ${messageOf(e)}`),
    );
  };

  const clearAll = () => {
    setConfirmClear(false);
    services.history.clear().then(
      () => {
        log('[History] Cleared');
        setReload((n) => n + 1);
      },
      (e) => showError(`Could not clear the history: ${messageOf(e)}`),
    );
  };

  const exportJson = () => {
    services.history.exportJson().then(
      ({ path, count }) => {
        log(`[History] Exported ${count} entries to ${path}`);
        showSuccess(`Exported ${count} entries to ${path}`);
      },
      (e) => showError(`Could not export the history: ${messageOf(e)}`),
    );
  };

  const setNumber = (member: 'historyMaxEntries' | 'historyMaxDays', text: string) => {
    const n = Number(text);
    if (Number.isInteger(n) && n >= 0) state.getState().setHistory({ [member]: n });
  };

  return (
    <div className="tab-column history-tab">
      <section className="card history-settings">
        <ToggleRow
          className="history-row"
          label="Keep a history"
          logTag="[Settings] History:"
          checked={enabled}
          onToggle={(on) => state.getState().setHistory({ historyEnabled: on })}
        >
          <span>Keep a history of finished translations and actions</span>
        </ToggleRow>
        <ToggleRow
          className="history-row"
          label="Keep texts from terminals"
          logTag="[Settings] History from terminals:"
          checked={terminals}
          onToggle={(on) => state.getState().setHistory({ historyTerminals: on })}
        >
          <span>Keep texts from terminals (they may hold passwords or tokens)</span>
        </ToggleRow>
        <label className="history-row">
          <span>Keep at most this many entries (0: no limit)</span>
          <input type="number" min={0} aria-label="Entries kept" value={maxEntries} onChange={(e) => setNumber('historyMaxEntries', e.target.value)} />
        </label>
        <label className="history-row">
          <span>Keep entries for this many days (0: no limit)</span>
          <input type="number" min={0} aria-label="Days kept" value={maxDays} onChange={(e) => setNumber('historyMaxDays', e.target.value)} />
        </label>
        <div className="history-row">
          <span>{paused ? `Paused until ${new Date(pausedUntil).toLocaleTimeString()}` : 'Nothing is kept while paused'}</span>
          {paused ? (
            <button type="button" onClick={() => state.getState().setHistory({ historyPausedUntil: 0 })}>
              Resume
            </button>
          ) : (
            <button type="button" disabled={!enabled} onClick={() => state.getState().setHistory({ historyPausedUntil: Date.now() + PAUSE_MS })}>
              Pause for an hour
            </button>
          )}
        </div>
        {status?.path && <div className="action-sub">Kept on this computer in {status.path}</div>}
        {status && !status.kept && (
          <div className="history-warning" role="status" data-testid="history-not-kept">
            {notKeptText(status.reason)}
          </div>
        )}
      </section>

      <div className="history-search">
        <input
          type="search"
          aria-label="Search the history"
          placeholder="Search originals and results"
          value={query}
          onChange={(e) => {
            setQuery(e.target.value);
            setLimit(PAGE);
          }}
        />
        <button type="button" onClick={exportJson}>
          Export to JSON
        </button>
        {confirmClear ? (
          <>
            <button type="button" onClick={clearAll}>
              Clear all {total > 0 ? total : ''} entries
            </button>
            <button type="button" onClick={() => setConfirmClear(false)}>
              Keep them
            </button>
          </>
        ) : (
          <button type="button" onClick={() => setConfirmClear(true)}>
            Clear all
          </button>
        )}
      </div>
      {problem && (
        <div className="history-warning" role="alert" data-testid="history-problem">
          {problem}
        </div>
      )}
      {!problem && entries.length === 0 && (
        <div className="action-sub" data-testid="history-empty">
          {query.trim() ? 'No entry holds these words.' : 'No entries yet.'}
        </div>
      )}
      {entries.map((e) => (
        <section key={e.id} className="card history-entry" data-testid="history-entry">
          <div className="history-meta">
            {when(e.createdAt)} · {e.action}
            {e.app && ` · ${e.app}`} · {e.sourceLang} → {e.targetLang} · {e.provider}
            {e.model && ` (${e.model})`}
          </div>
          <div className="history-text">{e.original}</div>
          <div className="history-text result">{e.result}</div>
          <div className="action-buttons">
            <button type="button" onClick={() => copy(e.original, 'Original')}>
              Copy original
            </button>
            <button type="button" onClick={() => copy(e.result, 'Result')}>
              Copy result
            </button>
            <button type="button" onClick={() => runAgain(e)}>
              Run again
            </button>
            <button type="button" onClick={() => remove(e)}>
              Delete
            </button>
          </div>
        </section>
      ))}
      {entries.length < total && (
        <button type="button" onClick={() => setLimit((n) => n + PAGE)}>
          Show more ({total - entries.length} left)
        </button>
      )}
    </div>
  );
}
