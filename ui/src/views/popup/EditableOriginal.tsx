// The popup's original, editable: a text read from the screen may need a
// correction before it is translated again. "Translate" sends the edited text
// to the settings page, which runs the popup flow on it.
import { useEffect, useState } from 'react';
import { emit } from '../../host/bridge';
import { events } from '../../host/contract';

interface Props {
  original: string;
  /** The text as it stands now, for the speaker button. */
  onChange(text: string): void;
}

export function EditableOriginal({ original, onChange }: Props) {
  const [text, setText] = useState(original);
  // A new result brings its own original.
  useEffect(() => {
    setText(original);
    onChange(original);
  }, [original, onChange]);
  const edited = text !== original && text.trim() !== '';
  const retranslate = () => void emit(events.popupRetranslate, { text }).catch(() => undefined);
  return (
    <>
      <textarea
        className="popup-box popup-original"
        data-testid="original"
        aria-label="Original"
        value={text}
        spellCheck={false}
        onChange={(e) => {
          setText(e.target.value);
          onChange(e.target.value);
        }}
        onKeyDown={(e) => {
          // Ctrl+Enter translates the edited text; Escape still closes the popup.
          if (e.key === 'Enter' && (e.ctrlKey || e.metaKey) && edited) {
            e.preventDefault();
            retranslate();
          }
        }}
      />
      {edited && (
        <button type="button" className="popup-retranslate" data-testid="retranslate" onClick={retranslate}>
          Translate
        </button>
      )}
    </>
  );
}
