import { lazy, Suspense, useCallback, useEffect, useState } from 'react';
import { BookOpen, History, Key, Keyboard, type LucideIcon, Volume2, Wand2 } from 'lucide-react';
import { commands } from '../../host/contract';
import { ToastArea, showError } from '../toasts';
import { AboutView } from './AboutView';
import { useConsoleLines } from './consoleLog';
import { ConsolePane, copyLines } from './ConsolePane';
import { type MenuAction, type MenuTitle, TitleBar } from './TitleBar';
import { StatusBar } from './StatusBar';
import { useAutoSave } from './useAutoSave';
import { useKeyCheck } from './useKeyCheck';
import { useMenuKeys } from './useMenuKeys';
import { useEngine } from './engineContext';
import { GeneralTab } from './GeneralTab';

// The first screen is the General tab: the others come in chunks of their
// own, fetched once the window has painted, so they are in before a click.
const loadShortcuts = () => import('./ShortcutsTab').then((m) => ({ default: m.ShortcutsTab }));
const loadFeedback = () => import('./FeedbackTab').then((m) => ({ default: m.FeedbackTab }));
const loadTutorial = () => import('./TutorialTab').then((m) => ({ default: m.TutorialTab }));
const ShortcutsTab = lazy(loadShortcuts);
const FeedbackTab = lazy(loadFeedback);
const TutorialTab = lazy(loadTutorial);
const loadActions = () => import('./ActionsTab').then((m) => ({ default: m.ActionsTab }));
const loadHistory = () => import('./HistoryTab').then((m) => ({ default: m.HistoryTab }));
const ActionsTab = lazy(loadActions);
const HistoryTab = lazy(loadHistory);
const LATER_TABS_AFTER_MS = 300;
import './SettingsWindow.css';

export type TabId = 'general' | 'shortcuts' | 'actions' | 'history' | 'feedback' | 'tutorial';

const TABS: { id: TabId; label: string; Icon: LucideIcon }[] = [
  { id: 'general', label: 'General', Icon: Key },
  { id: 'shortcuts', label: 'Shortcuts', Icon: Keyboard },
  { id: 'actions', label: 'Actions', Icon: Wand2 },
  { id: 'history', label: 'History', Icon: History },
  { id: 'feedback', label: 'Feedback', Icon: Volume2 },
  { id: 'tutorial', label: 'Tutorial', Icon: BookOpen },
];

/** The settings window on the page's engine, which main.tsx has started. */
export default function SettingsWindow() {
  const { host, services, history } = useEngine();
  const [activeTab, setActiveTab] = useState<TabId>('general');
  const [openMenu, setOpenMenu] = useState<MenuTitle | null>(null);
  const [consoleVisible, setConsoleVisible] = useState(true);
  const [keyVisible, setKeyVisible] = useState(false);
  const [aboutOpen, setAboutOpen] = useState(false);
  const saveState = useAutoSave();
  useEffect(() => {
    const id = setTimeout(() => {
      for (const load of [loadShortcuts, loadActions, loadHistory, loadFeedback, loadTutorial]) void load().catch(() => undefined);
    }, LATER_TABS_AFTER_MS);
    return () => clearTimeout(id);
  }, []);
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
  // What the history has to say (a damaged file set aside, not being kept) shows once as a toast.
  useEffect(
    () =>
      history.store.subscribe((next, prev) => {
        if (next.alert && next.alert.seq !== prev.alert?.seq) showError(next.alert.text);
      }),
    [history],
  );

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
          <Suspense fallback={null}>
            {activeTab === 'shortcuts' && <ShortcutsTab />}
            {activeTab === 'actions' && <ActionsTab />}
            {activeTab === 'history' && <HistoryTab />}
            {activeTab === 'feedback' && <FeedbackTab />}
            {activeTab === 'tutorial' && <TutorialTab />}
          </Suspense>
        </main>
        {consoleVisible && <ConsolePane />}
      </div>
      <StatusBar />
      <ToastArea />
      {aboutOpen && <AboutView onClose={() => setAboutOpen(false)} />}
    </div>
  );
}
