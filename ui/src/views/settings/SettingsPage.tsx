import { useState } from 'react';
import { createEngine } from '../../engine/engine';
import { pageHost } from '../../host/bridge';
import { EngineProvider } from './engineContext';
import SettingsWindow from './SettingsWindow';

/** The settings route: the page's one engine, on the installed host, around the window. */
export default function SettingsPage() {
  const [engine] = useState(() => createEngine(pageHost));
  return (
    <EngineProvider engine={engine}>
      <SettingsWindow />
    </EngineProvider>
  );
}
