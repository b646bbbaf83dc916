import { useCallback, useState } from 'react';
import { BookOpen, Key, Keyboard, type LucideIcon, Volume2 } from 'lucide-react';
import { commands } from '../../host/contract';
import { ToastArea } from '../toasts';
import { useConsoleLines } from './consoleLog';
import { ConsolePane, copyLines } from './ConsolePane';
import { type MenuAction, type MenuTitle, TitleBar } from './TitleBar';
import { StatusBar } from './StatusBar';
import { useAutoSave } from './useAutoSave';
import { useKeyCheck } from './useKeyCheck';
import { useMenuKeys } from './useMenuKeys';
import { useEngine } from './engineContext';
import { GeneralTab } from './GeneralTab';
import { ShortcutsTab } from './ShortcutsTab';
import { FeedbackTab } from './FeedbackTab';
import { TutorialTab } from './TutorialTab';
import { AboutView } from './AboutView';
import './SettingsWindow.css';

export type TabId = 'general' | 'shortcuts' | 'feedback' | 'tutorial';

const TABS: { id: TabId; label: string; Icon: LucideIcon }[] = [
  { id: 'general', label: 'General', Icon: Key },
  { id: 'shortcuts', label: 'Shortcuts', Icon: Keyboard },
  { id: 'feedback', label: 'Feedback', Icon: Volume2 },
  { id: 'tutorial', label: 'Tutorial', Icon: BookOpen },
];

/** The settings window on the page's engine, which main.tsx has started. */
export default function SettingsWindow() {
  const { host, services } = useEngine();
  const [activeTab, setActiveTab] = useState<TabId>('general');
  const [openMenu, setOpenMenu] = useState<MenuTitle | null>(null);
  const [consoleVisible, setConsoleVisible] = useState(true);
  const [keyVisible, setKeyVisible] = useState(false);
  const [aboutOpen, setAboutOpen] = useState(false);
  const saveState = useAutoSave();
  const keyCheck = useKeyCheck();

  const onAction = useCallback((action: MenuAction) => {
    switch (action) {
      case 'hide':
        // A failure leaves the window where it is; there is nothing to show.
        void host.invoke(commands.hideSettingsWindow).catch(() => undefined);
        break;
      case 'quit':
        // The host hides the window where the tray's menu offers "Quit", else quits.
        void services.app.quit().catch(() => undefined);
        break;
      case 'clear-logs':
        useConsoleLines.getState().clear();
        break;
      case 'copy-logs':
        copyLines(services.clipboard, 'Logs copied!');
        break;
      case 'toggle-console':
        setConsoleVisible((v) => !v);
        break;
      case 'about':
        setAboutOpen(true);
        break;
    }
  }, [host, services]);
  useMenuKeys(onAction);

  return (
    <div className="settings">
      <TitleBar
        openMenu={openMenu}
        setOpenMenu={setOpenMenu}
        consoleVisible={consoleVisible}
        saveState={saveState}
        onAction={onAction}
      />
      <nav className="tabbar" role="tablist">
        {TABS.map(({ id, label, Icon }) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={activeTab === id}
            className={`tab${activeTab === id ? ' active' : ''}`}
            onClick={() => setActiveTab(id)}
          >
            <Icon size={14} />
            {label}
          </button>
        ))}
      </nav>
      <div className="settings-body">
        <main className={`content${consoleVisible ? '' : ' full'}`} data-testid="content">
          {activeTab === 'general' && (
            <GeneralTab keyCheck={keyCheck} keyVisible={keyVisible} setKeyVisible={setKeyVisible} />
          )}
          {activeTab === 'shortcuts' && <ShortcutsTab />}
          {activeTab === 'feedback' && <FeedbackTab />}
          {activeTab === 'tutorial' && <TutorialTab />}
        </main>
        {consoleVisible && <ConsolePane />}
      </div>
      <StatusBar />
      <ToastArea />
      {aboutOpen && <AboutView onClose={() => setAboutOpen(false)} />}
    </div>
  );
}
