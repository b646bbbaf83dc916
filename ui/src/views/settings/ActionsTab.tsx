import { useEffect, useMemo, useRef, useState } from 'react';
import {
  acceleratorsOf,
  actionCommand,
  BUILTIN_COUNT,
  MAX_ACTIONS,
  MAX_USER_ACTIONS,
  nameProblem,
  newActionId,
  OUTPUT_NAMES,
  OUTPUTS,
  promptProblem,
  type ActionOutput,
  type UserAction,
} from '../../engine/actions';
import { ACTION_NAMES, type ActionId } from '../../engine/accelerators';
import { PROVIDER_IDS, providerInfo, type ProviderId } from '../../engine/providers';
import { log } from '../../engine/log';
import { platform } from '../../host/platform';
import { acceleratorLabel } from '../shortcutGlyphs';
import { useAppState, useEngine } from './engineContext';
import { NotActive } from './NotActive';
import { createKeyReader, judge } from './recorder';
import { Toggle } from './Toggle';
import './ActionsTab.css';

const BUILTIN_OUTPUT: Record<ActionId, ActionOutput> = { translate: 'replace', popup: 'popup', enhance: 'replace', 'screen-area': 'popup' };

const EMPTY_DRAFT = (id: string): UserAction => ({
  id,
  name: '',
  prompt: 'Rewrite the text below in a friendly tone. Answer with the rewritten text only.\n\n{text}',
  output: 'replace',
  provider: '',
  model: '',
  shortcut: '',
  enabled: true,
});

/**
 * The actions: the built-in ones first (their shortcuts are set in the
 * Shortcuts tab), then the user's, each with its prompt, output, provider,
 * shortcut and switch. A draft is checked before it is saved.
 */
export function ActionsTab() {
  const { state } = useEngine();
  const actions = useAppState((s) => s.actions);
  const shortcut = useAppState((s) => s.shortcut);
  const popupShortcut = useAppState((s) => s.popupShortcut);
  const enhanceShortcut = useAppState((s) => s.enhanceShortcut);
  const enhanceEnabled = useAppState((s) => s.enhanceEnabled);
  const screenAreaShortcut = useAppState((s) => s.screenAreaShortcut);
  const [draft, setDraft] = useState<UserAction | null>(null);
  const full = actions.length >= MAX_USER_ACTIONS;

  const builtinAccel: Record<ActionId, string> = {
    translate: shortcut,
    popup: popupShortcut,
    enhance: enhanceShortcut,
    'screen-area': screenAreaShortcut,
  };

  const save = (next: UserAction) => {
    const list = state.getState().actions;
    const at = list.findIndex((a) => a.id === next.id);
    const updated = at >= 0 ? list.map((a) => (a.id === next.id ? next : a)) : [...list, next];
    log(`[Settings] Action ${at >= 0 ? 'saved' : 'added'}:`, next.name);
    state.getState().setActions(updated);
    setDraft(null);
  };
  const remove = (id: string) => {
    const gone = state.getState().actions.find((a) => a.id === id);
    log('[Settings] Action deleted:', gone?.name ?? id);
    state.getState().setActions(state.getState().actions.filter((a) => a.id !== id));
    if (draft?.id === id) setDraft(null);
  };
  const toggle = (id: string, on: boolean) =>
    state.getState().setActions(state.getState().actions.map((a) => (a.id === id ? { ...a, enabled: on } : a)));

  return (
    <div className="tab-column actions-tab">
      <div className="actions-count" data-testid="actions-count">
        {actions.length + BUILTIN_COUNT} of {MAX_ACTIONS} actions
      </div>
      {(Object.keys(ACTION_NAMES) as ActionId[]).map((id) => (
        <section key={id} className="card action-card builtin" data-testid={`action-${id}`}>
          <div className="action-head">
            <span className="action-name">{ACTION_NAMES[id]}</span>
            <span className="action-badge">built in</span>
            <span className="action-shortcut mono">{acceleratorLabel(builtinAccel[id])}</span>
            {id === 'enhance' && (
              <Toggle
                label={ACTION_NAMES[id]}
                logTag="[Settings] Enhance:"
                checked={enhanceEnabled}
                onToggle={(on) => state.getState().setEnhanceEnabled(on)}
              />
            )}
          </div>
          <div className="action-sub">
            {OUTPUT_NAMES[BUILTIN_OUTPUT[id]]} · its shortcut is set in the Shortcuts tab · <span className="mono">quillbox --{id}</span>
          </div>
        </section>
      ))}
      {actions.map((a) =>
        draft?.id === a.id ? (
          <ActionEditor key={a.id} draft={draft} onSave={save} onCancel={() => setDraft(null)} />
        ) : (
          <section key={a.id} className="card action-card" data-testid={`action-${a.id}`}>
            <div className="action-head">
              <span className="action-name">{a.name}</span>
              <span className="action-shortcut mono">{a.shortcut ? acceleratorLabel(a.shortcut) : 'no shortcut'}</span>
              <Toggle label={a.name} logTag={`[Settings] Action "${a.name}":`} checked={a.enabled} onToggle={(on) => toggle(a.id, on)} />
            </div>
            <div className="action-sub">
              {OUTPUT_NAMES[a.output]}
              {a.provider && ` · ${providerInfo(a.provider)?.name ?? a.provider}${a.model ? ` (${a.model})` : ''}`} ·{' '}
              <span className="mono">{actionCommand(a.name)}</span>
            </div>
            {a.enabled && a.shortcut && <NotActive id={a.id} hint="Record another shortcut." />}
            <div className="action-buttons">
              <button type="button" onClick={() => setDraft({ ...a })} disabled={draft !== null}>
                Edit
              </button>
              <button type="button" onClick={() => remove(a.id)}>
                Delete
              </button>
            </div>
          </section>
        ),
      )}
      {draft && !actions.some((a) => a.id === draft.id) && <ActionEditor draft={draft} onSave={save} onCancel={() => setDraft(null)} />}
      {!draft && (
        <div className="actions-add">
          <button
            type="button"
            disabled={full}
            onClick={() => setDraft(EMPTY_DRAFT(newActionId(state.getState().actions.map((a) => a.id))))}
          >
            Add action
          </button>
          {full && <span className="action-sub">At most {MAX_ACTIONS} actions: delete one to add another.</span>}
        </div>
      )}
    </div>
  );
}

interface EditorProps {
  draft: UserAction;
  onSave(action: UserAction): void;
  onCancel(): void;
}

function ActionEditor({ draft: initial, onSave, onCancel }: EditorProps) {
  const { state } = useEngine();
  const [draft, setDraft] = useState<UserAction>(initial);
  const [problem, setProblem] = useState<string | null>(null);
  const set = <K extends keyof UserAction>(key: K, value: UserAction[K]) => setDraft((d) => ({ ...d, [key]: value }));

  const submit = () => {
    const s = state.getState();
    const others = [...Object.values(ACTION_NAMES), ...s.actions.filter((a) => a.id !== draft.id).map((a) => a.name)];
    const wrong = nameProblem(draft.name, others) ?? promptProblem(draft.prompt);
    if (wrong) {
      setProblem(wrong);
      return;
    }
    onSave({ ...draft, name: draft.name.trim(), model: draft.model.trim() });
  };

  return (
    <section className="card action-card editing" data-testid="action-editor">
      <label className="action-field">
        <span>Name</span>
        <input type="text" aria-label="Name" value={draft.name} onChange={(e) => set('name', e.target.value)} />
      </label>
      <label className="action-field">
        <span>Prompt</span>
        <textarea aria-label="Prompt" rows={6} value={draft.prompt} onChange={(e) => set('prompt', e.target.value)} />
      </label>
      <div className="action-sub">Placeholders: {'{text}'} (required), {'{source_language}'}, {'{target_language}'}</div>
      <div className="action-row">
        <label className="action-field">
          <span>Output</span>
          <select aria-label="Output" value={draft.output} onChange={(e) => set('output', e.target.value as ActionOutput)}>
            {OUTPUTS.map((o) => (
              <option key={o} value={o}>
                {OUTPUT_NAMES[o]}
              </option>
            ))}
          </select>
        </label>
        <label className="action-field">
          <span>Provider</span>
          <select aria-label="Provider" value={draft.provider} onChange={(e) => set('provider', e.target.value as ProviderId | '')}>
            <option value="">As in the General tab</option>
            {PROVIDER_IDS.map((id) => (
              <option key={id} value={id}>
                {providerInfo(id)?.name ?? id}
              </option>
            ))}
          </select>
        </label>
        <label className="action-field">
          <span>Model</span>
          <input
            type="text"
            aria-label="Model"
            placeholder="the provider's"
            value={draft.model}
            onChange={(e) => set('model', e.target.value)}
          />
        </label>
      </div>
      <ShortcutField id={draft.id} name={draft.name} value={draft.shortcut} onChange={(a) => set('shortcut', a)} />
      {problem && (
        <div className="recorder-reason" role="alert" data-testid="action-problem">
          {problem}
        </div>
      )}
      <div className="action-buttons">
        <button type="button" onClick={submit}>
          Save
        </button>
        <button type="button" onClick={onCancel}>
          Cancel
        </button>
      </div>
    </section>
  );
}

/** Records an action's shortcut with the same rules as the Shortcuts tab. */
function ShortcutField({ id, name, value, onChange }: { id: string; name: string; value: string; onChange(a: string): void }) {
  const { state } = useEngine();
  const [recording, setRecording] = useState(false);
  const [parts, setParts] = useState<string[]>([]);
  const [reason, setReason] = useState<string | null>(null);
  const partsRef = useRef<string[]>([]);
  const reader = useMemo(() => createKeyReader(platform()), []);

  useEffect(() => {
    if (!recording) return;
    const onDown = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopImmediatePropagation();
      partsRef.current = reader.down(e);
      setParts(partsRef.current);
    };
    const onUp = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopImmediatePropagation();
      reader.up(e);
      const { accelerators, names } = acceleratorsOf(state.getState());
      const verdict = judge(partsRef.current, id, accelerators, platform(), { ...names, [id]: name });
      if (!verdict.ok) {
        if (verdict.reason) setReason(verdict.reason);
        return;
      }
      onChange(verdict.accelerator);
      setRecording(false);
      setReason(null);
    };
    window.addEventListener('keydown', onDown, true);
    window.addEventListener('keyup', onUp, true);
    return () => {
      window.removeEventListener('keydown', onDown, true);
      window.removeEventListener('keyup', onUp, true);
    };
  }, [recording, reader, state, id, name, onChange]);

  return (
    <div className="action-field">
      <span>Shortcut</span>
      <div className="recorder-row">
        <div className={`recorder-box ${recording ? 'recording' : 'idle'}`} data-testid="action-shortcut">
          {recording ? (parts.length ? acceleratorLabel(parts.join('+')) : 'Press keys...') : value ? acceleratorLabel(value) : 'None'}
        </div>
        {recording ? (
          <button type="button" className="recorder-cancel" onClick={() => setRecording(false)}>
            Cancel
          </button>
        ) : (
          <>
            <button
              type="button"
              className="recorder-record"
              onClick={() => {
                reader.reset();
                partsRef.current = [];
                setParts([]);
                setReason(null);
                setRecording(true);
              }}
            >
              Record
            </button>
            {value && (
              <button type="button" onClick={() => onChange('')}>
                Clear
              </button>
            )}
          </>
        )}
      </div>
      {reason && (
        <div className="recorder-reason" role="alert">
          {reason}
        </div>
      )}
    </div>
  );
}
