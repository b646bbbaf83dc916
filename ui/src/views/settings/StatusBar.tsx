import { useAppState } from './engineContext';
import { ProviderCatalog } from '../../engine/providers';
import { shortcutGlyphs } from '../shortcutGlyphs';
import { StatusNotice } from './StatusNotice';

export function StatusBar() {
  const shortcut = useAppState((s) => s.shortcut);
  const popupShortcut = useAppState((s) => s.popupShortcut);
  const enhanceEnabled = useAppState((s) => s.enhanceEnabled);
  const enhanceShortcut = useAppState((s) => s.enhanceShortcut);
  const provider = useAppState((s) => s.provider);
  const soundEnabled = useAppState((s) => s.soundEnabled);
  const providerWord = (ProviderCatalog[provider]?.name ?? provider).split(' ')[0];

  return (
    <footer className="statusbar" data-testid="status-bar">
      <div className="statusbar-group">
        <span className="status-translate">{shortcutGlyphs(shortcut)} Translate</span>
        <span className="status-popup">{shortcutGlyphs(popupShortcut)} Popup</span>
        {enhanceEnabled && <span className="status-enhance">{shortcutGlyphs(enhanceShortcut)} Enhance</span>}
      </div>
      <StatusNotice />
      <div className="statusbar-group">
        <span className="status-provider">{providerWord}</span>
        <span>{soundEnabled ? '🔊' : '🔇'}</span>
        <span>v1.0.0</span>
      </div>
    </footer>
  );
}
