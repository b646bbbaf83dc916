// The user's actions: a name, a prompt with placeholders, where the answer
// goes, an optional provider and model of its own, and a shortcut. The
// built-in actions (translate, popup, enhance, screen area) are the list's
// first entries and keep their own stored members; the actions after them are stored as one
// list, "actions", after every older member of the record.
import type { Platform } from '../host/platform';
import { ACTION_NAMES, type ActionId } from './accelerators';
import { providerInfo, type ProviderId } from './providers';

export type ActionOutput = 'replace' | 'popup' | 'clipboard';

export const OUTPUTS: readonly ActionOutput[] = ['replace', 'popup', 'clipboard'];

export const OUTPUT_NAMES: Record<ActionOutput, string> = {
  replace: 'Replace the selection',
  popup: 'Show in the popup',
  clipboard: 'Put on the clipboard',
};

/** One action of the user's (stored, in this member order). */
export interface UserAction {
  /** Stable across renames: the key of its shortcut's status. */
  id: string;
  name: string;
  prompt: string;
  output: ActionOutput;
  /** Empty: the provider chosen in the General tab. */
  provider: ProviderId | '';
  /** Empty: the provider's model (the General tab's for that provider). */
  model: string;
  /** Empty: no shortcut (the command line and the History tab still run it). */
  shortcut: string;
  enabled: boolean;
}

/**
 * The user's own actions: 27, as when the list held three built-in flows and
 * thirty entries in all. A built-in action added later does not take a place
 * from a list the user already stored.
 */
export const MAX_USER_ACTIONS = 27;
export const BUILTIN_COUNT = Object.keys(ACTION_NAMES).length;
/** The whole list, the built-in actions included. */
export const MAX_ACTIONS = MAX_USER_ACTIONS + BUILTIN_COUNT;
export const MAX_NAME_CHARS = 60;
export const MAX_PROMPT_CHARS = 8000;

export const PLACEHOLDERS = ['text', 'source_language', 'target_language'] as const;
const PLACEHOLDER = /\{([A-Za-z0-9_]*)\}/g;

/** Why a prompt cannot be saved, or null. */
export function promptProblem(prompt: string): string | null {
  if (prompt.length > MAX_PROMPT_CHARS) return `The prompt is longer than ${MAX_PROMPT_CHARS} characters`;
  const unknown: string[] = [];
  let usesText = false;
  for (const [, name] of prompt.matchAll(PLACEHOLDER)) {
    if (name === 'text') usesText = true;
    else if (!(PLACEHOLDERS as readonly string[]).includes(name) && !unknown.includes(name)) unknown.push(name);
  }
  if (unknown.length > 0) {
    const named = unknown.map((n) => `{${n}}`).join(', ');
    return `Unknown placeholder ${named}: use {text}, {source_language} or {target_language}`;
  }
  if (!usesText) return 'The prompt must use {text}, where the selected text goes';
  return null;
}

/** Why a name cannot be saved, or null; `others` are the names of the other entries. */
export function nameProblem(name: string, others: readonly string[]): string | null {
  const trimmed = name.trim();
  if (!trimmed) return 'Give the action a name';
  if (trimmed.length > MAX_NAME_CHARS) return `The name is longer than ${MAX_NAME_CHARS} characters`;
  if (others.some((o) => o.trim().toLowerCase() === trimmed.toLowerCase())) return `Another action is called "${trimmed}"`;
  return null;
}

/**
 * The prompt with its placeholders filled in, in one pass: a selected text
 * that itself holds "{target_language}" stays as it is.
 */
export function expandPrompt(prompt: string, values: { text: string; sourceLanguage: string; targetLanguage: string }): string {
  return prompt.replace(PLACEHOLDER, (whole, name: string) => {
    if (name === 'text') return values.text;
    if (name === 'source_language') return values.sourceLanguage;
    if (name === 'target_language') return values.targetLanguage;
    return whole;
  });
}

const READY_MADE_PROMPTS = {
  fix: [
    'Fix the spelling, grammar and punctuation of the text below. Keep its language, meaning, tone and formatting.',
    'Answer with the corrected text only, without comments or quotes.',
    '',
    '{text}',
  ].join('\n'),
  formal: [
    'Rewrite the text below in a formal, polite register. Keep its language and meaning.',
    'Answer with the rewritten text only, without comments or quotes.',
    '',
    '{text}',
  ].join('\n'),
  shorter: [
    'Make the text below shorter: keep every point that matters and its language, drop the rest.',
    'Answer with the shortened text only, without comments or quotes.',
    '',
    '{text}',
  ].join('\n'),
  explain: ['Explain the text below in {target_language}, simply and briefly, for someone who meets it for the first time.', '', '{text}'].join(
    '\n',
  ),
};

/** The four ready-made entries of a fresh install, all off until the user turns them on. */
export function readyMadeActions(platform: Platform): UserAction[] {
  const mod = platform === 'mac' ? 'CommandOrControl+Alt' : 'Control+Alt';
  const entry = (id: string, name: string, prompt: string, output: ActionOutput, key: string): UserAction => ({
    id,
    name,
    prompt,
    output,
    provider: '',
    model: '',
    shortcut: `${mod}+${key}`,
    enabled: false,
  });
  return [
    entry('fix-spelling', 'Fix spelling and grammar', READY_MADE_PROMPTS.fix, 'replace', '1'),
    entry('make-formal', 'Make it formal', READY_MADE_PROMPTS.formal, 'replace', '2'),
    entry('make-shorter', 'Make it shorter', READY_MADE_PROMPTS.shorter, 'replace', '3'),
    entry('explain', 'Explain', READY_MADE_PROMPTS.explain, 'popup', '4'),
  ];
}

/** A fresh id that none of `taken` has. */
export function newActionId(taken: readonly string[]): string {
  for (let i = taken.length + 1; ; i++) {
    const id = `action-${i}`;
    if (!taken.includes(id)) return id;
  }
}

/**
 * One stored entry read back, or why it is left out. Every member is checked
 * on its own; a member that is missing takes its default.
 */
export function readStoredAction(value: unknown, taken: { ids: string[]; names: string[] }): UserAction | string {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return 'not an object';
  const v = value as Record<string, unknown>;
  const text = (m: string) => (typeof v[m] === 'string' ? (v[m] as string) : '');
  const name = text('name').trim();
  const nameWrong = nameProblem(name, taken.names);
  if (nameWrong) return nameWrong;
  const prompt = text('prompt');
  const promptWrong = promptProblem(prompt);
  if (promptWrong) return promptWrong;
  const output = OUTPUTS.includes(v.output as ActionOutput) ? (v.output as ActionOutput) : 'replace';
  const provider = text('provider');
  if (provider && !providerInfo(provider)) return `unknown provider ${provider}`;
  let id = text('id');
  if (!id || taken.ids.includes(id)) id = newActionId(taken.ids);
  return {
    id,
    name,
    prompt,
    output,
    provider: provider as ProviderId | '',
    model: text('model'),
    shortcut: text('shortcut'),
    enabled: v.enabled === true,
  };
}

/** Every action's accelerator by id (the built-in ones', then the user's) and every action's name. */
export function acceleratorsOf(s: {
  shortcut: string;
  popupShortcut: string;
  enhanceShortcut: string;
  screenAreaShortcut: string;
  actions: readonly UserAction[];
}): { accelerators: Record<string, string>; names: Record<string, string> } {
  const accelerators: Record<string, string> = {
    translate: s.shortcut,
    popup: s.popupShortcut,
    enhance: s.enhanceShortcut,
    'screen-area': s.screenAreaShortcut,
  };
  const names: Record<string, string> = { ...ACTION_NAMES };
  for (const a of s.actions) {
    accelerators[a.id] = a.shortcut;
    names[a.id] = a.name;
  }
  return { accelerators, names };
}

/** The names a command line or the D-Bus interface may give for the built-in actions. */
export function builtinByName(name: string): ActionId | null {
  const wanted = name.trim().toLowerCase();
  for (const id of Object.keys(ACTION_NAMES) as ActionId[]) {
    if (id === wanted || ACTION_NAMES[id].toLowerCase() === wanted) return id;
  }
  return null;
}

/** The user's action of that name (any case) or id. */
export function actionByName(actions: readonly UserAction[], name: string): UserAction | null {
  const wanted = name.trim().toLowerCase();
  return actions.find((a) => a.name.toLowerCase() === wanted || a.id === wanted) ?? null;
}

/** The desktop command that runs an action, quoted for a shell when it has to be. */
export function actionCommand(name: string): string {
  return /^[A-Za-z0-9_.-]+$/.test(name) ? `quillbox --action ${name}` : `quillbox --action '${name.replace(/'/g, "'\\''")}'`;
}
