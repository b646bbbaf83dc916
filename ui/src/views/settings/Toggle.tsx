import type { ReactNode } from 'react';
import { log } from '../../engine/log';

interface ToggleProps {
  /** The switch's accessible name. */
  label: string;
  checked: boolean;
  /** The console line's tag; the new value follows it. */
  logTag: string;
  onToggle(on: boolean): void;
}

/** A settings switch: every change is logged with its new value, then applied. */
export function Toggle({ label, checked, logTag, onToggle }: ToggleProps) {
  return (
    <input
      type="checkbox"
      className="checkbox"
      aria-label={label}
      checked={checked}
      onChange={(e) => {
        const on = e.target.checked;
        log(logTag, on);
        onToggle(on);
      }}
    />
  );
}

/** A row that toggles its switch wherever it is clicked. */
export function ToggleRow({ className, children, ...toggle }: ToggleProps & { className: string; children: ReactNode }) {
  return (
    <label className={className}>
      {children}
      <Toggle {...toggle} />
    </label>
  );
}
