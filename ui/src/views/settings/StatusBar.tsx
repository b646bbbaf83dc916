import type { ActionId } from '../../engine/accelerators';
import { ProviderCatalog } from '../../engine/providers';
import { StatusNotice } from './StatusNotice';
import { VERSION } from '../product';
import { acceleratorLabel } from '../shortcutGlyphs';
import { useAppState, useRegistration } from './engineContext';

/** One shortcut of the bar; a refused one is marked, with its reason on hover. */
function StatusShortcut({ id, accelerator, word }: { id: ActionId; accelerator: string; word: string }) {
  const registration = useRegistration(id);
  const failed = registration.state === 'failed';
  return (
    <span
      className={`status-${id}${failed ? ' status-failed' : ''}`}
      title={failed ? `Not active: ${registration.reason}. ${registration.remedy ?? 'Record another in the Shortcuts tab.'}` : undefined}
    >
      {failed && '⚠ '}
      {acceleratorLabel(accelerator)} {word}
      {failed && ' (not active)'}
    </span>
  );
}

export function StatusBar() {
  const shortcut = useAppState((s) => s.shortcut);
  const popupShortcut = useAppState((s) => s.popupShortcut);
  const enhanceEnabled = useAppState((s) => s.enhanceEnabled);
  const enhanceShortcut = useAppState((s) => s.enhanceShortcut);
  const provider = useAppState((s) => s.provider);
  const soundEnabled = useAppState((s) => s.soundEnabled);
  const customName = useAppState((s) => s.customName.trim());
  // The custom provider goes by the name the user gave it.
  const providerWord = provider === 'custom' ? customName || 'Custom' : (ProviderCatalog[provider]?.name ?? provider).split(' ')[0];

  return (
    <footer className="statusbar" data-testid="status-bar">
      <div className="statusbar-group">
        <StatusShortcut id="translate" accelerator={shortcut} word="Translate" />
        <StatusShortcut id="popup" accelerator={popupShortcut} word="Popup" />
        {enhanceEnabled && <StatusShortcut id="enhance" accelerator={enhanceShortcut} word="Enhance" />}
      </div>
      <StatusNotice />
      <div className="statusbar-group">
        <span className="status-provider">{providerWord}</span>
        <span>{soundEnabled ? '🔊' : '🔇'}</span>
        <span>v{VERSION}</span>
      </div>
    </footer>
  );
}
