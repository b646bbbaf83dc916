// The popup's speech: whether this machine can speak (asked once), which text
// is being read, and the toggle of its speaker buttons. A reading stops on the
// second press, when the other text is asked for, and when the popup is
// closed or hidden.
import { useCallback, useEffect, useRef, useState } from 'react';
import { service } from '../../host/bridge';
import { routes, type SpeechStatus } from '../../host/contract';

export type Spoken = 'original' | 'translated';

export interface Speech {
  status: SpeechStatus | null;
  speaking: Spoken | null;
  toggle(which: Spoken, text: string, language: string): void;
  stop(): void;
}

export function useSpeech(): Speech {
  const [status, setStatus] = useState<SpeechStatus | null>(null);
  const [speaking, setSpeaking] = useState<Spoken | null>(null);
  const speakingRef = useRef<Spoken | null>(null);
  speakingRef.current = speaking;

  useEffect(() => {
    let live = true;
    service(routes.speech.status).then(
      (s) => live && setStatus(s),
      (e) => live && setStatus({ available: false, engine: '', reason: e instanceof Error ? e.message : String(e) }),
    );
    return () => {
      live = false;
    };
  }, []);

  const stop = useCallback(() => {
    if (speakingRef.current === null) return;
    setSpeaking(null);
    void service(routes.speech.stop).catch(() => undefined);
  }, []);

  const toggle = useCallback(
    (which: Spoken, text: string, language: string) => {
      if (speakingRef.current === which) return stop();
      setSpeaking(which);
      speakingRef.current = which;
      // The host answers once the reading has ended (or another one took its place).
      service(routes.speech.speak, { text, language })
        .catch((e) => console.warn('[Popup] Could not read the text aloud:', e instanceof Error ? e.message : String(e)))
        .finally(() => setSpeaking((now) => (now === which ? null : now)));
    },
    [stop],
  );

  // Hidden (closed) or gone: the reading ends with it.
  useEffect(() => {
    const onVisibility = () => {
      if (document.visibilityState === 'hidden') stop();
    };
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      document.removeEventListener('visibilitychange', onVisibility);
      stop();
    };
  }, [stop]);

  return { status, speaking, toggle, stop };
}
