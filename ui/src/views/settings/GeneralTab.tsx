import { useEffect, useMemo, useState } from 'react';
import { CircleCheckBig, CircleX, Keyboard, Languages, LoaderCircle } from 'lucide-react';
import {
  type LanguageInfo,
  LanguageList,
  type ModelInfo,
  PROVIDER_IDS,
  ProviderCatalog,
  type ServerModel,
} from '../../engine/providers';
import type { ActionId } from '../../engine/accelerators';
import { acceleratorLabel } from '../shortcutGlyphs';
import { useAppState, useEngine, useRegistration, useServerModels } from './engineContext';
import { NotActive } from './NotActive';
import { ToggleRow } from './Toggle';
import type { KeyCheck } from './useKeyCheck';
import './GeneralTab.css';

/** Server models while the built-in provider is chosen and the service offers some; else the catalog's. */
export function modelChoices(provider: string, server: { models: ServerModel[]; available: boolean }): ModelInfo[] {
  if (provider === 'builtin' && server.available && server.models.length > 0) {
    return server.models.map((m) => ({
      id: m.id,
      name: `${m.name} (${m.provider === 'gemini' ? 'Gemini' : 'Groq'})`,
      free: true,
    }));
  }
  return [...(ProviderCatalog[provider as keyof typeof ProviderCatalog]?.models ?? [])];
}

/** Key pages come from the configuration; a provider without one shows no link. */
function useKeyPages(): Partial<Record<string, string>> {
  const { services } = useEngine();
  const [pages, setPages] = useState<Partial<Record<string, string>>>({});
  useEffect(() => {
    let live = true;
    services
      .config()
      .then((c) => live && setPages(c.keyPages ?? {}))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [services]);
  return pages;
}

interface Props {
  keyCheck: KeyCheck;
  keyVisible: boolean;
  setKeyVisible(visible: boolean): void;
}

export function GeneralTab({ keyCheck, keyVisible, setKeyVisible }: Props) {
  return (
    <div className="tab-column general">
      <ProviderCard keyCheck={keyCheck} keyVisible={keyVisible} setKeyVisible={setKeyVisible} />
      <LanguagesCard />
      <ShortcutsSummary />
      <StartCard />
    </div>
  );
}

function ProviderCard({ keyCheck, keyVisible, setKeyVisible }: Props) {
  const { state, services } = useEngine();
  const provider = useAppState((s) => s.provider);
  const model = useAppState((s) => s.model);
  const key = useAppState((s) => s.apiKeys[s.provider]);
  const serverModels = useServerModels((s) => s.models);
  const serverAvailable = useServerModels((s) => s.available);
  const models = useMemo(
    () => modelChoices(provider, { models: serverModels, available: serverAvailable }),
    [provider, serverModels, serverAvailable],
  );
  const info = ProviderCatalog[provider];
  const keyPage = useKeyPages()[provider];

  const chooseProvider = (id: string) => {
    console.log('[Settings] Provider:', id);
    state.getState().setProvider(id);
  };
  const chooseModel = (id: string) => {
    console.log('[Settings] Model:', id);
    state.getState().setModel(id);
  };

  return (
    <section className="card provider-card">
      <div className="provider-row">
        <select className="field provider-select" aria-label="Provider" value={provider} onChange={(e) => chooseProvider(e.target.value)}>
          {PROVIDER_IDS.map((id) => (
            <option key={id} value={id}>
              {ProviderCatalog[id].name}
            </option>
          ))}
        </select>
        <select className="field model-select" aria-label="Model" value={model} onChange={(e) => chooseModel(e.target.value)}>
          {/* a stored model missing from the list stays the setting */}
          {!models.some((m) => m.id === model) && <option value={model} hidden>{model}</option>}
          {models.map((m) => (
            <option key={m.id} value={m.id}>
              {m.name + (m.free ? ' ✓' : '')}
            </option>
          ))}
        </select>
      </div>
      {info?.builtin ? (
        <div className="builtin-notice">
          <div className="builtin-line">
            <CircleCheckBig size={14} color="#4ade80" />
            <span>Ready to use - No API key needed!</span>
          </div>
          <div className="builtin-sub">Using built-in API key with shared rate limits</div>
        </div>
      ) : (
        <>
          <div className="key-row">
            <div className="key-wrap">
              <input
                className={`field key-field${keyCheck.state === 'valid' ? ' valid' : keyCheck.state === 'invalid' ? ' invalid' : ''}`}
                aria-label="API key"
                type={keyVisible ? 'text' : 'password'}
                value={key ?? ''}
                placeholder={info?.keyHint ?? ''}
                spellCheck={false}
                autoComplete="off"
                onChange={(e) => state.getState().setApiKey(e.target.value)}
              />
              <span className="key-icon" data-testid="key-test" data-state={keyCheck.state}>
                {keyCheck.state === 'testing' && <LoaderCircle size={14} color="#60a5fa" className="spin" />}
                {keyCheck.state === 'valid' && <CircleCheckBig size={14} color="#4ade80" />}
                {keyCheck.state === 'invalid' && <CircleX size={14} color="#f87171" />}
              </span>
            </div>
            <button
              type="button"
              className="key-toggle"
              title="Send one short request with this key"
              disabled={!keyCheck.testable || keyCheck.state === 'testing'}
              onClick={keyCheck.test}
            >
              Test
            </button>
            <button type="button" className="key-toggle" onClick={() => setKeyVisible(!keyVisible)}>
              {keyVisible ? 'Hide' : 'Show'}
            </button>
          </div>
          <div className="link-row">
            <span className="free-tier">{provider !== 'openai' && '✓ Free tier'}</span>
            {keyPage && (
              <button type="button" className="key-link" onClick={() => void services.opener.openUrl(keyPage).catch(() => undefined)}>
                Get API Key →
              </button>
            )}
          </div>
        </>
      )}
    </section>
  );
}

const TARGET_LANGUAGES = LanguageList.filter((l) => l.code !== 'auto');

interface LanguageSelectProps {
  label: string;
  /** The console line's tag; the chosen code follows it. */
  logTag: string;
  value: string;
  languages: readonly LanguageInfo[];
  onChoose(code: string): void;
}

function LanguageSelect({ label, logTag, value, languages, onChoose }: LanguageSelectProps) {
  return (
    <select
      className="field lang-select"
      aria-label={label}
      value={value}
      onChange={(e) => {
        console.log(logTag, e.target.value);
        onChoose(e.target.value);
      }}
    >
      {languages.map((l) => (
        <option key={l.code} value={l.code}>
          {l.name}
        </option>
      ))}
    </select>
  );
}

function LanguagesCard() {
  const { state } = useEngine();
  const sourceLang = useAppState((s) => s.sourceLang);
  const targetLang = useAppState((s) => s.targetLang);
  return (
    <section className="card languages-card">
      <div className="card-caption">
        <Languages size={14} />
        <span> Languages</span>
      </div>
      <div className="languages-row">
        <LanguageSelect
          label="Source language"
          logTag="[Settings] Source Lang:"
          value={sourceLang}
          languages={LanguageList}
          onChoose={(code) => state.getState().setSourceLang(code)}
        />
        <button
          type="button"
          className="swap"
          aria-label="Swap languages"
          disabled={sourceLang === 'auto'}
          onClick={() => state.getState().swapLanguages()}
        >
          ⇄
        </button>
        <LanguageSelect
          label="Target language"
          logTag="[Settings] Target Lang:"
          value={targetLang}
          languages={TARGET_LANGUAGES}
          onChoose={(code) => state.getState().setTargetLang(code)}
        />
      </div>
    </section>
  );
}

function ShortcutsSummary() {
  const shortcut = useAppState((s) => s.shortcut);
  const popupShortcut = useAppState((s) => s.popupShortcut);
  const enhanceShortcut = useAppState((s) => s.enhanceShortcut);
  const enhanceEnabled = useAppState((s) => s.enhanceEnabled);
  const rows: [ActionId, string, string, string][] = [
    ['translate', 'Translate & Replace', shortcut, 'blue'],
    ['popup', 'Translate & Popup', popupShortcut, 'green'],
  ];
  if (enhanceEnabled) rows.push(['enhance', 'Enhance & Replace', enhanceShortcut, 'purple']);
  return (
    <section className="shortcuts-summary">
      <div className="card-caption summary-caption">
        <Keyboard size={14} color="#60a5fa" />
        <span> Shortcuts</span>
      </div>
      {rows.map(([id, label, accelerator, colour]) => (
        <SummaryRow key={id} id={id} label={label} accelerator={accelerator} colour={colour} />
      ))}
      <div className="summary-footer">Customize in Shortcuts tab • See Tutorial for details</div>
    </section>
  );
}

function SummaryRow({ id, label, accelerator, colour }: { id: ActionId; label: string; accelerator: string; colour: string }) {
  const failed = useRegistration(id).state === 'failed';
  return (
    <div className="summary-entry">
      <div className="summary-row">
        <span className="summary-label">{label}</span>
        <span className={`summary-chip mono ${colour}${failed ? ' shortcut-failed' : ''}`} data-testid={`chip-${id}`}>
          {acceleratorLabel(accelerator)}
        </span>
      </div>
      <NotActive id={id} hint="Record another in the Shortcuts tab." />
    </div>
  );
}

function StartCard() {
  const { state, services } = useEngine();
  const autoStart = useAppState((s) => s.autoStart);
  const toggle = (on: boolean) => {
    state.getState().setAutoStart(on);
    // The switch also sets up or removes the login item, so it does what it says.
    const { autostart } = services;
    (on ? autostart.enable() : autostart.disable()).catch((e: unknown) =>
      console.error('[Settings] Login item failed:', e),
    );
  };
  return (
    <section className="card">
      <ToggleRow className="switch-row" label="Start at Login" logTag="[Settings] Auto Start:" checked={autoStart} onToggle={toggle}>
        <span className="start-label">Start at Login</span>
      </ToggleRow>
      <RestoreClipboardRow />
    </section>
  );
}

function RestoreClipboardRow() {
  const { state } = useEngine();
  const restoreClipboard = useAppState((s) => s.restoreClipboard);
  return (
    <ToggleRow
      className="switch-row"
      label="Restore clipboard after replace"
      logTag="[Settings] Restore clipboard:"
      checked={restoreClipboard}
      onToggle={(on) => state.getState().setRestoreClipboard(on)}
    >
      <span className="start-label">Restore clipboard after replace</span>
    </ToggleRow>
  );
}
