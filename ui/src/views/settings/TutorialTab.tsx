import { BookOpen, Keyboard, type LucideIcon, MessageSquare, MousePointer, Sparkles, Zap } from 'lucide-react';
import { useAppState } from './engineContext';
import { shortcutGlyphs } from '../shortcutGlyphs';
import './InfoTabs.css';

const QUICK_START = [
  ['1.', ' Set your API key in General tab'],
  ['2.', ' Select target language'],
  ['3.', ' Select any text in any app'],
  ['4.', ' Press shortcut to translate!'],
];

const TIPS = [
  ['Terminal support:', ' Works in Terminal, iTerm, etc. Uses Ctrl+C to clear line before paste.'],
  ['Built-in Free:', ' Works instantly! But has shared rate limits.'],
  ['Own API Key:', ' For better speed & limits, get free key from Groq or OpenRouter.'],
  ['Auto-detect:', ' Source language is auto-detected, just set target language.'],
  ['Popup mode:', " Use when you don't want to replace the original text."],
  ['Accessibility:', ' Grant Accessibility permission in System Settings for keyboard simulation.'],
];

const HOW_IT_WORKS = [
  ['1. ', 'Select', ' text in any application'],
  ['2. ', 'Copy', ' text to clipboard (automatic)'],
  ['3. ', 'Translate', ' via AI API'],
  ['4. ', 'Paste', ' result (replace) or show popup'],
];

interface Entry {
  Icon: LucideIcon;
  tile: string;
  iconColour: string;
  chipColour: string;
  title: string;
  accelerator: string;
  description: string;
}

export function TutorialTab() {
  const shortcut = useAppState((s) => s.shortcut);
  const popupShortcut = useAppState((s) => s.popupShortcut);
  const enhanceShortcut = useAppState((s) => s.enhanceShortcut);
  const enhanceEnabled = useAppState((s) => s.enhanceEnabled);

  const entries: Entry[] = [
    {
      Icon: MousePointer,
      tile: '#3b82f633',
      iconColour: '#60a5fa',
      chipColour: '#93c5fd',
      title: 'Translate & Replace',
      accelerator: shortcut,
      description: 'Select text → Press shortcut → Text replaced with translation',
    },
    {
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
      Icon: Sparkles,
      tile: '#a855f733',
      iconColour: '#c084fc',
      chipColour: '#d8b4fe',
      title: 'Enhance & Replace',
      accelerator: enhanceShortcut,
      description: 'Select text → Press shortcut → Text improved for clarity & grammar',
    });
  }

  return (
    <div className="tab-column info">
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
          {entries.map(({ Icon, tile, iconColour, chipColour, title, accelerator, description }) => (
            <div key={title} className="tutorial-entry" data-testid="tutorial-entry">
              <span className="icon-tile small" style={{ background: tile }}>
                <Icon size={14} color={iconColour} />
              </span>
              <div>
                <div className="entry-title-line">
                  <span className="entry-title">{title}</span>
                  <span className="entry-chip mono" style={{ color: chipColour }}>
                    {shortcutGlyphs(accelerator)}
                  </span>
                </div>
                <div className="entry-description">{description}</div>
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
        <ul className="tips">
          {TIPS.map(([lead, text]) => (
            <li key={lead}>
              <span className="tip-bullet">•</span>
              <span>
                <b>{lead}</b>
                {text}
              </span>
            </li>
          ))}
        </ul>
      </section>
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
