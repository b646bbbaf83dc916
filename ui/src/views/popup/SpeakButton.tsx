// A speaker button beside one of the popup's texts: reads it aloud, or stops
// the reading. Disabled, with the reason as its tooltip, where no speech
// engine is there.
import { Square, Volume2 } from 'lucide-react';
import type { Speech, Spoken } from './useSpeech';

interface Props {
  speech: Speech;
  which: Spoken;
  text: string;
  language: string;
}

const LABELS: Record<Spoken, string> = { original: 'Listen to the original', translated: 'Listen to the translation' };

export function SpeakButton({ speech, which, text, language }: Props) {
  const { status, speaking } = speech;
  const on = speaking === which;
  const available = status?.available === true;
  const title = !status ? 'Looking for a speech engine…' : !available ? status.reason : on ? 'Stop reading' : LABELS[which];
  return (
    <button
      type="button"
      className={`popup-speak${on ? ' speaking' : ''}`}
      data-testid={`speak-${which}`}
      aria-label={LABELS[which]}
      aria-pressed={on}
      title={title}
      disabled={!available || text.trim() === ''}
      onClick={() => speech.toggle(which, text, language)}
    >
      {on ? <Square size={12} /> : <Volume2 size={14} />}
    </button>
  );
}
