import type { Engine } from '../../engine/engine';
import { EngineProvider } from './engineContext';
import SettingsWindow from './SettingsWindow';

/** The settings route: the page's one engine, made and started by main.tsx, around the window. */
export default function SettingsPage({ engine }: { engine: Engine }) {
  return (
    <EngineProvider engine={engine}>
      <SettingsWindow />
    </EngineProvider>
  );
}
