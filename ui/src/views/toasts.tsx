// Toasts of the settings window. The library keeps at most 20 (the newest
// drops the oldest), pauses every toast while one is hovered, announces them as
// polite status messages and uses the plain fade when reduced motion is asked for.
// Every text is redacted here: a toast may quote what a server said.
import toast, { Toaster } from 'react-hot-toast';
import { redact } from '../engine/redact';

/** Green check icon, 2000 ms. */
export function showSuccess(message: string): void {
  toast.success(redact(message));
}

/** Red cross icon, 4000 ms. */
export function showError(message: string): void {
  toast.error(redact(message));
}

/** Optional glyph icon, 4000 ms. */
export function showPlain(message: string, icon?: string): void {
  toast(redact(message), icon ? { icon } : undefined);
}

export function ToastArea() {
  return <Toaster position="top-center" gutter={8} />;
}
