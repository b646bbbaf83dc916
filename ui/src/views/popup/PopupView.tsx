import { useEffect, useState } from 'react';
import { Check, Copy, Languages } from 'lucide-react';
import { emit, invoke, listen, service } from '../../host/bridge';
import { commands, events, routes, type TranslationResult } from '../../host/contract';
import { languageName } from '../../engine/providers';
import { EditableOriginal } from './EditableOriginal';
import { SpeakButton } from './SpeakButton';
import { useSpeech } from './useSpeech';
import './PopupView.css';

export type { TranslationResult } from '../../host/contract';

const FIRST_WAIT_MS = 3000;
const COPIED_MS = 1500;

export default function PopupView() {
  const [result, setResult] = useState<TranslationResult | null>(null);
  const [waiting, setWaiting] = useState(true);
  const [copied, setCopied] = useState(false);
  const speech = useSpeech();
  // The original as the user may have edited it: what its speaker reads.
  const [original, setOriginal] = useState('');
  const hide = () => {
    speech.stop();
    void invoke(commands.hidePopup).catch(() => undefined);
  };

  useEffect(() => {
    const wait = setTimeout(() => setWaiting(false), FIRST_WAIT_MS);
    let stop: (() => void) | undefined;
    let live = true;
    void listen(events.translationResult, ({ payload }) => {
      console.log('[Popup] Received translation:', payload);
      setResult(payload);
      setWaiting(false);
    }).then((s) => {
      if (!live) return s();
      stop = s;
      // A result sent while this page was still loading was lost: ask for it again.
      void emit(events.translationResultRequest).catch(() => undefined);
    });
    return () => {
      live = false;
      clearTimeout(wait);
      stop?.();
    };
  }, []);

  // The flow shows the window once its page holds the flow's text, so that
  // its first frame is never the last flow's.
  useEffect(() => {
    if (!result) return;
    void emit(events.popupRendered, { original: result.original, translated: result.translated }).catch(
      () => undefined,
    );
  }, [result]);

  // A hidden popup is emptied: whatever shows it next never finds an earlier text.
  useEffect(() => {
    const onVisibility = () => {
      if (document.visibilityState === 'hidden') setResult(null);
    };
    document.addEventListener('visibilitychange', onVisibility);
    return () => document.removeEventListener('visibilitychange', onVisibility);
  }, []);

  // Escape closes the popup, as its Close button does.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        speech.stop();
        void invoke(commands.hidePopup).catch(() => undefined);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [speech.stop]);

  // Each confirmation has its own timer; the first to end clears it.
  useEffect(() => {
    if (!copied) return;
    const id = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(id);
  }, [copied]);

  const copy = async () => {
    const text = result?.translated;
    if (!text) return;
    try {
      await service(routes.clipboard.writeText, { text });
      setCopied(true);
    } catch {
      // no confirmation when the write failed
    }
  };

  const source = result ? languageName(result.sourceLang) : 'Auto';
  const target = result ? languageName(result.targetLang) : 'English';

  return (
    <div className="popup-view">
      <header className="popup-header">
        <Languages size={14} color="#2563eb" />
        <span className="popup-langs">{`${source} → ${target}`}</span>
      </header>
      <main className="popup-body">
        {waiting ? (
          <div className="popup-center popup-waiting">
            <span className="popup-spinner" />
            <span>Loading...</span>
          </div>
        ) : result ? (
          <>
            <section className="popup-block">
              <div className="popup-caption">
                Original
                <SpeakButton speech={speech} which="original" text={original} language={result.sourceLang} />
              </div>
              <EditableOriginal original={result.original} onChange={setOriginal} />
            </section>
            <section className="popup-block">
              <div className="popup-caption">
                Translated
                <SpeakButton speech={speech} which="translated" text={result.translated} language={result.targetLang} />
              </div>
              <div
                className={`popup-box popup-translated${result.state === 'incomplete' ? ' incomplete' : ''}`}
                data-testid="translated"
                data-state={result.state ?? 'complete'}
                aria-busy={result.state === 'streaming'}
              >
                {result.translated}
                {result.state === 'streaming' && <span className="popup-caret" aria-hidden="true" />}
              </div>
              {result.note && (
                <div className="popup-note" data-testid="note">
                  {result.note}
                </div>
              )}
              {result.state === 'incomplete' && (
                <div className="popup-incomplete" role="status">
                  Incomplete: the answer stopped before the end.
                </div>
              )}
              {result.warning && (
                <div className="popup-warning" role="status" data-testid="warning">
                  {result.warning}
                </div>
              )}
            </section>
          </>
        ) : (
          <div className="popup-center popup-nodata">No translation data</div>
        )}
      </main>
      <footer className="popup-footer">
        <button
          type="button"
          className={`popup-copy${copied ? ' copied' : ''}`}
          disabled={!result}
          onClick={() => void copy()}
        >
          {copied ? <Check size={14} /> : <Copy size={14} />}
          {copied ? 'Copied!' : 'Copy Result'}
        </button>
        <button type="button" className="popup-close" onClick={hide}>
          Close
        </button>
      </footer>
    </div>
  );
}
