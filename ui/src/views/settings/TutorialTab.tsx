import { BookOpen, Keyboard, type LucideIcon, MessageSquare, MousePointer, Puzzle, Sparkles, Terminal, Zap } from 'lucide-react';
import type { ActionId } from '../../engine/accelerators';
import { platform } from '../../host/platform';
import { useState } from 'react';
import { useStore } from 'zustand';
import { actionCommand } from '../../engine/actions';
import { useAppState, useDesktopAdvice, useEngine, useShortcutsThroughDesktop } from './engineContext';
import { useBuiltinReady } from './useConfig';
import { NotActive } from './NotActive';
import { acceleratorLabel } from '../shortcutGlyphs';
import './InfoTabs.css';

const QUICK_START = [
  ['1.', ' Set your API key in General tab'],
  ['2.', ' Select target language'],
  ['3.', ' Select any text in any app'],
  ['4.', ' Press shortcut to translate!'],
];

const MAC_TIPS = [
  ['Terminal support:', ' Works in Terminal, iTerm, etc. Uses Ctrl+C to clear line before paste.'],
  ['Built-in Free:', ' Works instantly! But has shared rate limits.'],
  ['Own API Key:', ' For better speed & limits, get free key from Groq or OpenRouter.'],
  ['Auto-detect:', ' Source language is auto-detected, just set target language.'],
  ['Popup mode:', " Use when you don't want to replace the original text."],
  ['Accessibility:', ' Grant Accessibility permission in System Settings for keyboard simulation.'],
];

// Linux needs no permission for the keys; its terminals are the ones the host recognises.
const LINUX_TIPS = [
  [
    'Terminal support:',
    ' Works in xterm, GNOME Terminal, Konsole, Xfce Terminal, Tilix, Terminator, Alacritty, kitty, WezTerm, foot and other terminals. At a shell prompt the command line is replaced (Ctrl+E, Ctrl+U, then Shift+Insert; Ctrl+Y brings the old line back); while a program runs, or for several lines, the translation is shown and left on the clipboard instead.',
  ],
  ['Built-in Free:', ' Works instantly! But has shared rate limits.'],
  ['Own API Key:', ' For better speed & limits, get free key from Groq or OpenRouter.'],
  ['Auto-detect:', ' Source language is auto-detected, just set target language.'],
  ['Popup mode:', " Use when you don't want to replace the original text."],
  ['Shortcut not active?', ' Another application or the desktop holds it: record another one in the Shortcuts tab, or bind a desktop shortcut (below).'],
];

/** Where a desktop lets the user bind a command to keys, for desktops where our own grab cannot work. */
const DESKTOP_BINDINGS = [
  ['GNOME:', ' Settings › Keyboard › View and Customize Shortcuts › Custom Shortcuts'],
  ['KDE Plasma:', ' System Settings › Shortcuts (Add New › Command or Script)'],
  ['Xfce:', ' Settings › Keyboard › Application Shortcuts'],
  ['sway:', ' bindsym Ctrl+Alt+y exec quillbox --translate in ~/.config/sway/config'],
];

const COMMANDS: [string, string][] = [
  ['quillbox --translate', 'Translate & Replace'],
  ['quillbox --popup', 'Translate & Popup'],
  ['quillbox --enhance', 'Enhance & Replace'],
  ['quillbox --screen-area', 'Translate Screen Area'],
];

const HOW_IT_WORKS = [
  ['1. ', 'Select', ' text in any application'],
  ['2. ', 'Copy', ' text to clipboard (automatic)'],
  ['3. ', 'Translate', ' via AI API'],
  ['4. ', 'Paste', ' result (replace) or show popup'],
];

interface Entry {
  id: ActionId;
  Icon: LucideIcon;
  tile: string;
  iconColour: string;
  chipColour: string;
  title: string;
  accelerator: string;
  description: string;
}

const HISTORY_DEFAULT_PATH = '~/.local/share/com.lumotranslate.app/history.db';

const BUILTIN_READY_TIP = ['Built-in Free:', ' Works instantly! But has shared rate limits.'];
const BUILTIN_MISSING_TIP = [
  'Built-in Free:',
  ' Not set up in this build. Choose a provider with your own key, or a local server (Ollama, LM Studio, llama.cpp), in the General tab.',
];

/** Bulleted lines, each with its lead word in bold. */
function TipList({ tips }: { tips: readonly (readonly string[])[] }) {
  return (
    <ul className="tips">
      {tips.map(([lead, text]) => (
        <li key={lead}>
          <span className="tip-bullet">•</span>
          <span>
            <b>{lead}</b>
            {text}
          </span>
        </li>
      ))}
    </ul>
  );
}

export function TutorialTab() {
  const builtinReady = useBuiltinReady();
  const shortcut = useAppState((s) => s.shortcut);
  const popupShortcut = useAppState((s) => s.popupShortcut);
  const enhanceShortcut = useAppState((s) => s.enhanceShortcut);
  const enhanceEnabled = useAppState((s) => s.enhanceEnabled);
  const actions = useAppState((s) => s.actions);
  const historyPath = useStore(useEngine().history.store, (v) => v.status?.path) || HISTORY_DEFAULT_PATH;
  const commands: [string, string][] = [...COMMANDS, ...actions.filter((a) => a.enabled).map((a): [string, string] => [actionCommand(a.name), a.name])];

  const entries: Entry[] = [
    {
      id: 'translate',
      Icon: MousePointer,
      tile: '#3b82f633',
      iconColour: '#60a5fa',
      chipColour: '#93c5fd',
      title: 'Translate & Replace',
      accelerator: shortcut,
      description: 'Select text → Press shortcut → Text replaced with translation',
    },
    {
      id: 'popup',
      Icon: MessageSquare,
      tile: '#22c55e33',
      iconColour: '#4ade80',
      chipColour: '#86efac',
      title: 'Translate & Popup',
      accelerator: popupShortcut,
      description: 'Select text → Press shortcut → Shows popup with translation (no replace)',
    },
  ];
  if (enhanceEnabled) {
    entries.push({
      id: 'enhance',
      Icon: Sparkles,
      tile: '#a855f733',
      iconColour: '#c084fc',
      chipColour: '#d8b4fe',
      title: 'Enhance & Replace',
      accelerator: enhanceShortcut,
      description: 'Select text → Press shortcut → Text improved for clarity & grammar',
    });
  }

  const linux = platform() === 'linux';
  // Where the desktop keeps every shortcut, binding them there is the first thing to do.
  const throughDesktop = useShortcutsThroughDesktop();
  // GNOME without the app's extension: turning it on gives shortcuts, keys and the selection.
  const advice = useDesktopAdvice();
  const { services } = useEngine();
  const [turnedOn, setTurnedOn] = useState('');
  const turnOn = () => {
    services.app.turnOnExtension().then(setTurnedOn, (e: unknown) =>
      setTurnedOn(`The extension could not be turned on: ${e instanceof Error ? e.message : String(e)}`),
    );
  };
  const adviceCard = linux && advice && (
    <section className="card tutorial-card" data-testid="desktop-advice">
      <h2 className="tutorial-heading">
        <Puzzle size={16} color="#facc15" />
        <span> Desktop Extension</span>
      </h2>
      <div className="entry-description">{advice.charAt(0).toUpperCase() + advice.slice(1)}.</div>
      {turnedOn ? (
        <div className="entry-description" data-testid="extension-answer">
          {turnedOn}
        </div>
      ) : (
        <button type="button" className="action-button" onClick={turnOn}>
          Turn on the extension
        </button>
      )}
    </section>
  );
  const desktopShortcuts = linux && (
    <section className="card tutorial-card" data-testid="desktop-shortcuts">
      <h2 className="tutorial-heading">
        <Terminal size={16} color="#60a5fa" />
        <span> Desktop Shortcuts</span>
      </h2>
      <div className="entry-description">
        {throughDesktop
          ? 'This desktop lets no application take global shortcuts. Bind these commands to keys in its keyboard settings:'
          : 'Where the app cannot take a shortcut itself (on Wayland, or when the desktop keeps it), let the desktop run these commands:'}
      </div>
      <ul className="commands">
        {commands.map(([command, action]) => (
          <li key={command}>
            <code className="mono">{command}</code>
            <span> — {action}</span>
          </li>
        ))}
      </ul>
      <TipList tips={DESKTOP_BINDINGS} />
    </section>
  );
  // The built-in entry is praised only where this build has it.
  const builtinTip = builtinReady ? BUILTIN_READY_TIP : BUILTIN_MISSING_TIP;
  const tips = [
    ...(linux ? LINUX_TIPS : MAC_TIPS).map((tip) => (tip[0] === 'Built-in Free:' ? builtinTip : tip)),
    ['History:', ` Every finished translation and action is kept on this computer in ${historyPath} (History tab: search it, turn it off, clear it).`],
  ];

  return (
    <div className="tab-column info">
      {adviceCard}
      {throughDesktop && desktopShortcuts}
      <section className="card tutorial-card">
        <h2 className="tutorial-heading">
          <Zap size={16} color="#facc15" />
          <span> Quick Start</span>
        </h2>
        <ol className="quick-start">
          {QUICK_START.map(([n, text]) => (
            <li key={n}>
              <span className="step-number mono">{n}</span>
              <span>{text}</span>
            </li>
          ))}
        </ol>
      </section>
      <section className="card tutorial-card">
        <h2 className="tutorial-heading">
          <Keyboard size={16} color="#60a5fa" />
          <span> Shortcuts</span>
        </h2>
        <div className="tutorial-entries">
          {entries.map(({ id, Icon, tile, iconColour, chipColour, title, accelerator, description }) => (
            <div key={title} className="tutorial-entry" data-testid="tutorial-entry">
              <span className="icon-tile small" style={{ background: tile }}>
                <Icon size={14} color={iconColour} />
              </span>
              <div>
                <div className="entry-title-line">
                  <span className="entry-title">{title}</span>
                  <span className="entry-chip mono" style={{ color: chipColour }}>
                    {acceleratorLabel(accelerator)}
                  </span>
                </div>
                <div className="entry-description">{description}</div>
                <NotActive id={id} hint="Record another in the Shortcuts tab." />
              </div>
            </div>
          ))}
        </div>
      </section>
      <section className="card tutorial-card">
        <h2 className="tutorial-heading">
          <BookOpen size={16} color="#fbbf24" />
          <span> Tips</span>
        </h2>
        <TipList tips={tips} />
      </section>
      {!throughDesktop && desktopShortcuts}
      <section className="card tutorial-card">
        <h2 className="tutorial-heading">How It Works</h2>
        <div className="how-it-works">
          {HOW_IT_WORKS.map(([n, word, rest]) => (
            <div key={n}>
              {n}
              <b>{word}</b>
              {rest}
            </div>
          ))}
        </div>
      </section>
    </div>
  );
}
