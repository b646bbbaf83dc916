// The words shown where a shortcut is shown when the desktop refused it.
import type { ActionId } from '../../engine/accelerators';
import { useRegistration } from './engineContext';

/** "Not active: used by another application", and what to do about it; nothing while it works. */
export function NotActive({ id, hint }: { id: ActionId | string; hint: string }) {
  const registration = useRegistration(id);
  if (registration.state !== 'failed') return null;
  return (
    <div className="not-active" role="status" data-testid={`not-active-${id}`}>
      ⚠ Not active: {registration.reason}. {registration.remedy ?? hint}
    </div>
  );
}
