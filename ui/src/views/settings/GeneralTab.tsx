import { useEffect, useMemo, useState } from 'react';
import { useStore } from 'zustand';
import { CircleAlert, CircleCheckBig, CircleX, Keyboard, Languages, LoaderCircle } from 'lucide-react';
import type { ConfigValues } from '../../host/contract';
import { baseUrlProblem, keyExposed, type ListedModel, normalizeBaseUrl, type Preset, PRESETS } from '../../engine/endpoints';
import { probeLocal, adoptFoundServer } from '../../engine/firstStart';
import { matchModels } from '../../engine/modelLists';
import {
  apiRootOf,
  keyPageOf,
  type LanguageInfo,
  LanguageList,
  type ModelInfo,
  OWN_KEY_PROVIDER_IDS,
  PROVIDER_IDS,
  ProviderCatalog,
  type ProviderId,
  providerInfo,
  type ServerModel,
  isOffline,
  languageName,
} from '../../engine/providers';
import { DEBIAN_PAIR_PACKAGES, missingPairMessage, type OfflinePair, packageFor, pairFor } from '../../engine/offline';
import { builtinConfigured } from '../../engine/translate';
import type { ActionId } from '../../engine/accelerators';
import { acceleratorLabel } from '../shortcutGlyphs';
import { useAppState, useEngine, useRegistration, useServerModels } from './engineContext';
import { NotActive } from './NotActive';
import { useConfig } from './useConfig';
import { ToggleRow } from './Toggle';
import type { KeyCheck } from './useKeyCheck';
import { log, error as logError, messageOf } from '../../engine/log';
import { showError } from '../toasts';
import './GeneralTab.css';

/**
 * Server models while the built-in provider is chosen and the service offers
 * some; else the provider's own list (from its /models) when there is one;
 * else the catalog's.
 */
export function modelChoices(
  provider: string,
  server: { models: ServerModel[]; available: boolean },
  listed?: readonly ListedModel[] | null,
): ModelInfo[] {
  if (provider === 'builtin' && server.available && server.models.length > 0) {
    return server.models.map((m) => ({
      id: m.id,
      // The service names who serves each model; Groq serves the rest.
      name: `${m.name} (${(providerInfo(m.provider) ?? ProviderCatalog.groq).shortName})`,
      free: true,
    }));
  }
  const info = providerInfo(provider);
  const catalog = [...(info?.models ?? [])];
  if (provider === 'builtin' || !listed || listed.length === 0) return catalog;
  return listed.map((m) => {
    const known = catalog.find((c) => c.id === m.id);
    return { id: m.id, name: known?.name ?? m.name, free: known?.free ?? (!!info?.freeModelSuffix && m.id.endsWith(info.freeModelSuffix)) };
  });
}

/** The chosen provider's own model list (and how many it has): kept for a day, fetched again once its key is known to work. */
function useListedModels(provider: ProviderId, config: ConfigValues | null, keyValid: boolean): { models: ListedModel[]; total: number } | null {
  const { modelLists } = useEngine();
  const key = useAppState((s) => s.apiKeys[s.provider]);
  const customBaseUrl = useAppState((s) => s.customBaseUrl);
  const root = provider === 'custom' ? customBaseUrl : provider === 'builtin' || provider === 'offline' || !config ? '' : apiRootOf(config, provider);
  const kept = useStore(modelLists.store, (s) => s[provider]);
  useEffect(() => {
    if (!root || (!keyValid && provider !== 'custom')) return;
    void modelLists.refresh(provider, root, key ?? null);
  }, [modelLists, provider, root, key, keyValid]);
  return useMemo(
    () => (kept && kept.root === normalizeBaseUrl(root) ? { models: kept.models, total: kept.total ?? kept.models.length } : null),
    [kept, root],
  );
}

/** Options a model picker renders at most; a longer list is searched. */
export const SHOWN_MODELS = 100;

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
  const { state, services, localServers, offline: offlinePairs } = useEngine();
  const provider = useAppState((s) => s.provider);
  const model = useAppState((s) => s.model);
  const key = useAppState((s) => s.apiKeys[s.provider]);
  const serverModels = useServerModels((s) => s.models);
  const serverAvailable = useServerModels((s) => s.available);
  const config = useConfig();
  const listed = useListedModels(provider, config, keyCheck.state === 'valid');
  const custom = provider === 'custom';
  const offline = isOffline(provider);
  const models = useMemo(
    () => modelChoices(provider, { models: serverModels, available: serverAvailable }, listed?.models),
    [provider, serverModels, serverAvailable, listed],
  );
  // The provider's own count: a list cut at MAX_KEPT_MODELS still says how many there are.
  const total = Math.max(models.length, listed?.total ?? 0);
  const [typing, setTyping] = useState(false);
  // A long list is searched; the picker renders the first matches only.
  const [query, setQuery] = useState('');
  const searched = !(custom || typing) && total > SHOWN_MODELS;
  const shown = useMemo(() => (searched ? matchModels(models, query, SHOWN_MODELS) : models), [searched, models, query]);
  const shownNote = !searched
    ? null
    : query.trim() === ''
      ? `Showing the first ${shown.length} of ${total} models; type to search`
      : shown.length >= SHOWN_MODELS
        ? `Showing the first ${shown.length} matches; type more to narrow`
        : `${shown.length} match${shown.length === 1 ? '' : 'es'}`;
  const info = ProviderCatalog[provider];
  const keyPage = config ? keyPageOf(config, provider) : undefined;
  // Unknown until the configuration is in: the notice waits rather than claim either way.
  const builtinReady = config ? builtinConfigured(config) : null;

  const chooseProvider = (id: string) => {
    log('[Settings] Provider:', id);
    state.getState().setProvider(id);
    setTyping(false);
    setQuery('');
    // Offer the local servers that answer on their usual addresses.
    if (id === 'custom') void probeLocal(services, localServers);
    // The pairs installed since the window was shown count too.
    if (isOffline(id)) void offlinePairs.refresh();
  };
  const chooseModel = (id: string) => {
    log('[Settings] Model:', id);
    state.getState().setModel(id);
  };

  // The host opens web addresses only; a configured page it refuses is said, not swallowed.
  const openKeyPage = (url: string) =>
    void services.opener.openUrl(url).catch((e: unknown) => {
      logError('[Settings] Could not open the key page:', messageOf(e));
      showError(`The key page was not opened: ${messageOf(e)}`);
    });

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
        {offline ? null : custom || typing ? (
          <ModelNameField model={model} models={models} onChoose={chooseModel} />
        ) : (
          <ModelSelect model={model} models={shown} onChoose={chooseModel} />
        )}
        {!custom && !offline && (
          <button
            type="button"
            className="key-toggle model-mode"
            aria-label={typing ? 'Choose a model from the list' : 'Type a model name'}
            title={typing ? 'Choose from the list' : 'Type a model name'}
            onClick={() => setTyping(!typing)}
          >
            {typing ? '☰' : '✎'}
          </button>
        )}
      </div>
      {searched && (
        <div className="model-search-row">
          <input
            className="field model-search"
            aria-label="Search models"
            value={query}
            placeholder={`Search ${total} models`}
            spellCheck={false}
            autoComplete="off"
            onChange={(e) => setQuery(e.target.value)}
          />
          {shownNote && <span className="model-count" data-testid="model-count">{shownNote}</span>}
        </div>
      )}
      {offline ? (
        <OfflineNotice />
      ) : info?.builtin ? (
        builtinReady === false ? (
          <BuiltinNotConfigured onChoose={chooseProvider} />
        ) : (
          <div className="builtin-notice">
            <div className="builtin-line">
              <CircleCheckBig size={14} color="#4ade80" />
              <span>Ready to use - No API key needed!</span>
            </div>
            <div className="builtin-sub">Using built-in API key with shared rate limits</div>
          </div>
        )
      ) : (
        <>
          {custom && <CustomEndpoint />}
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
              title={custom ? 'Ask the server for its models' : 'Send one short request with this key'}
              disabled={!keyCheck.testable || keyCheck.state === 'testing'}
              onClick={keyCheck.test}
            >
              Test
            </button>
            <button type="button" className="key-toggle" onClick={() => setKeyVisible(!keyVisible)}>
              {keyVisible ? 'Hide' : 'Show'}
            </button>
          </div>
          {custom ? (
            <CustomStatus keyCheck={keyCheck} />
          ) : (
            <div className="link-row">
              <span className="free-tier">{info.freeTier && '✓ Free tier'}</span>
              {keyPage && (
                <button type="button" className="key-link" onClick={() => openKeyPage(keyPage)}>
                  Get API Key →
                </button>
              )}
            </div>
          )}
        </>
      )}
    </section>
  );
}

/** The offline provider: whether Apertium is there, its installed pairs, and what it cannot do. */
function OfflineNotice() {
  const { installed, loaded, pairs } = useStore(useEngine().offline.store);
  if (!loaded) return null;
  if (!installed || pairs.length === 0) {
    return (
      <div className="builtin-notice builtin-missing" data-testid="offline-missing">
        <div className="builtin-line">
          <CircleAlert size={14} color="#fbbf24" />
          <span>{installed ? 'Apertium has no language pairs installed.' : 'Apertium is not installed.'}</span>
        </div>
        <div className="builtin-sub mono">sudo apt install {installed ? '' : 'apertium '}apertium-eng-spa</div>
      </div>
    );
  }
  const plain = pairs.filter((p) => p.variant === null);
  return (
    <div className="builtin-notice" data-testid="offline-ready">
      <div className="builtin-line">
        <CircleCheckBig size={14} color="#4ade80" />
        <span>Translates on this computer - no key, no network</span>
      </div>
      <div className="builtin-sub">
        Installed pairs: {(plain.length ? plain : pairs).map((p) => `${languageName(p.source)} → ${languageName(p.target)}`).join(', ')}
      </div>
      <div className="builtin-sub">Enhance needs a language model: choose another provider for it.</div>
    </div>
  );
}

/** The list of models (already cut to what is shown); a stored model missing from it stays the setting. */
function ModelSelect({ model, models, onChoose }: { model: string; models: ModelInfo[]; onChoose(id: string): void }) {
  return (
    <select className="field model-select" aria-label="Model" value={model} onChange={(e) => onChoose(e.target.value)}>
      {!models.some((m) => m.id === model) && <option value={model} hidden>{model}</option>}
      {models.map((m) => (
        <option key={m.id} value={m.id}>
          {m.name + (m.free ? ' ✓' : '')}
        </option>
      ))}
    </select>
  );
}

/** A model name typed freely, with the first known models that match offered. */
function ModelNameField({ model, models, onChoose }: { model: string; models: ModelInfo[]; onChoose(id: string): void }) {
  const [text, setText] = useState(model);
  useEffect(() => setText(model), [model]);
  const offered = useMemo(() => matchModels(models, text === model ? '' : text, SHOWN_MODELS), [models, text, model]);
  const commit = () => {
    const id = text.trim();
    if (id !== model) onChoose(id);
  };
  return (
    <>
      <input
        className="field model-select"
        aria-label="Model name"
        list="model-names"
        value={text}
        placeholder="model name"
        spellCheck={false}
        autoComplete="off"
        onChange={(e) => {
          setText(e.target.value);
          // A pick from the offered list is a whole name: taken at once.
          if (models.some((m) => m.id === e.target.value)) onChoose(e.target.value);
        }}
        onBlur={commit}
        onKeyDown={(e) => e.key === 'Enter' && commit()}
      />
      <datalist id="model-names">
        {offered.map((m) => (
          <option key={m.id} value={m.id}>
            {m.name}
          </option>
        ))}
      </datalist>
    </>
  );
}

/** The built-in entry of a build without its service: says so, and leads to what works. */
function BuiltinNotConfigured({ onChoose }: { onChoose(id: string): void }) {
  const [open, setOpen] = useState(false);
  return (
    <div className="builtin-notice builtin-missing" data-testid="builtin-missing">
      <div className="builtin-line">
        <CircleAlert size={14} color="#fbbf24" />
        <span>Not configured: this build has no built-in translation service, so nothing can be translated with it.</span>
      </div>
      <button type="button" className="key-link builtin-choose" aria-expanded={open} onClick={() => setOpen(!open)}>
        Choose a provider that works →
      </button>
      {open && (
        <div className="builtin-choices">
          <span className="builtin-sub">With your own key:</span>
          {OWN_KEY_PROVIDER_IDS.map((id) => (
            <button key={id} type="button" className="key-toggle" onClick={() => onChoose(id)}>
              {ProviderCatalog[id].name}
            </button>
          ))}
          <span className="builtin-sub">Or on this computer:</span>
          <button type="button" className="key-toggle" onClick={() => onChoose('custom')}>
            Local server (Ollama, LM Studio, llama.cpp)
          </button>
        </div>
      )}
    </div>
  );
}

/** Base URL, presets, found local servers and the name shown in the status bar. */
function CustomEndpoint() {
  const { state, localServers } = useEngine();
  const baseUrl = useAppState((s) => s.customBaseUrl);
  const name = useAppState((s) => s.customName);
  const key = useAppState((s) => s.apiKeys.custom);
  const found = useStore(localServers, (s) => s.found);
  const [text, setText] = useState(baseUrl);
  useEffect(() => setText(baseUrl), [baseUrl]);
  const commit = (url: string) => {
    if (url.trim() !== baseUrl) {
      log('[Settings] Custom base URL:', url.trim());
      state.getState().setCustomBaseUrl(url.trim());
    }
  };
  const preset = (p: Preset) => {
    state.getState().setCustomBaseUrl(p.baseUrl);
    if (!name || PRESETS.some((q) => q.name === name)) state.getState().setCustomName(p.name);
  };
  const problem = text.trim() === '' ? null : baseUrlProblem(text);
  return (
    <div className="custom-endpoint">
      <div className="custom-presets">
        {PRESETS.map((p) => {
          const there = found.find((f) => f.preset.id === p.id);
          return (
            <button key={p.id} type="button" className={`key-toggle${there ? ' found' : ''}`} title={p.baseUrl} onClick={() => (there ? adoptFoundServer(state, there) : preset(p))}>
              {p.name}
              {there && ' ● running'}
            </button>
          );
        })}
      </div>
      <input
        className="field"
        aria-label="Base URL"
        value={text}
        placeholder="http://localhost:11434/v1"
        spellCheck={false}
        autoComplete="off"
        onChange={(e) => setText(e.target.value)}
        onBlur={() => commit(text)}
        onKeyDown={(e) => e.key === 'Enter' && commit(text)}
      />
      {problem && <div className="custom-problem">{problem}</div>}
      {keyExposed(baseUrl, key) && (
        <div className="custom-warning" role="alert">
          ⚠ Your API key is sent unencrypted (plain http) to {hostOf(baseUrl)}. Use https:// for a server on another machine.
        </div>
      )}
      <input
        className="field"
        aria-label="Display name"
        value={name}
        placeholder="Name in the status bar (Custom)"
        onChange={(e) => state.getState().setCustomName(e.target.value)}
      />
    </div>
  );
}

const hostOf = (url: string) => {
  try {
    return new URL(url).host;
  } catch {
    return url;
  }
};

function CustomStatus({ keyCheck }: { keyCheck: KeyCheck }) {
  if (!keyCheck.message) return <div className="link-row"><span className="free-tier">Key optional: local servers usually need none</span></div>;
  return (
    <div className={`custom-status ${keyCheck.state}`} data-testid="custom-status">
      {keyCheck.message}
    </div>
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
  /** The option's text beside the name (the offline provider marks what is installed). */
  describe?(code: string): string;
}

function LanguageSelect({ label, logTag, value, languages, onChoose, describe }: LanguageSelectProps) {
  return (
    <select
      className="field lang-select"
      aria-label={label}
      value={value}
      onChange={(e) => {
        log(logTag, e.target.value);
        onChoose(e.target.value);
      }}
    >
      {languages.map((l) => (
        <option key={l.code} value={l.code}>
          {l.name + (describe?.(l.code) ?? '')}
        </option>
      ))}
    </select>
  );
}

/**
 * With the offline provider, what each language choice gives: " ✓ offline"
 * where an installed pair fits, the Debian package that adds one where Debian
 * has it. Sources are judged against the target, targets against the source
 * (with Auto-detect, any installed source).
 */
export function offlineMarks(pairs: readonly OfflinePair[], sourceLang: string, targetLang: string) {
  const ready = (s: string, t: string) => (s === 'auto' ? pairs.some((p) => p.target === t) : !!pairFor(pairs, s, t));
  const mark = (s: string, t: string) => {
    if (s === t) return '';
    if (ready(s, t)) return ' ✓ offline';
    const pkg = s === 'auto' ? null : packageFor(s, t);
    return pkg ? ` (${pkg})` : '';
  };
  return {
    source: (code: string) => (code === 'auto' ? '' : mark(code, targetLang)),
    target: (code: string) => mark(sourceLang, code),
    /** The line under the selectors. */
    line(): { ready: boolean; text: string } {
      if (ready(sourceLang, targetLang)) {
        const pair = sourceLang === 'auto' ? null : pairFor(pairs, sourceLang, targetLang);
        return { ready: true, text: pair ? `Offline-ready: ${pair.mode}` : `Offline-ready: Auto-detect among the installed pairs into ${languageName(targetLang)}` };
      }
      if (sourceLang === 'auto') {
        const pkg = DEBIAN_PAIR_PACKAGES.find(([, a, b]) => a === targetLang || b === targetLang)?.[0];
        return { ready: false, text: `No offline pair into ${languageName(targetLang)} is installed${pkg ? `: sudo apt install ${pkg}` : ''}` };
      }
      return { ready: false, text: missingPairMessage(sourceLang, targetLang) };
    },
  };
}

function LanguagesCard() {
  const { state, offline } = useEngine();
  const sourceLang = useAppState((s) => s.sourceLang);
  const targetLang = useAppState((s) => s.targetLang);
  const offlineChosen = useAppState((s) => isOffline(s.provider));
  const pairs = useStore(offline.store, (s) => s.pairs);
  const marks = offlineChosen ? offlineMarks(pairs, sourceLang, targetLang) : null;
  const line = marks?.line();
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
          describe={marks?.source}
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
          describe={marks?.target}
        />
      </div>
      {line && (
        <div className={`offline-pair ${line.ready ? 'ready' : 'missing'}`} data-testid="offline-pair">
          {line.text}
        </div>
      )}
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
      logError('[Settings] Login item failed:', e),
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
