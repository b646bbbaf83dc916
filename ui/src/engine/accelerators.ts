// Accelerator texts ("CommandOrControl+Alt+T", "Control+Super+Y"): how they are
// read, when two name the same keys, the three actions' names and defaults, and
// the combinations the common Linux desktops bind out of the box.
import type { Platform } from '../host/platform';

export type Modifier = 'ctrl' | 'super' | 'alt' | 'shift';

export interface Combination {
  modifiers: Set<Modifier>;
  /** The key, or null when the text names modifiers only. */
  key: string | null;
}

/**
 * Modifier names as stored, read as the host reads them: "CommandOrControl"
 * and "Command" are Command on a Mac and Ctrl elsewhere; Meta and Super are
 * the key beside Alt (Command's place on a Mac keyboard).
 */
function modifierOf(name: string, platform: Platform): Modifier | null {
  switch (name.toLowerCase()) {
    case 'commandorcontrol':
    case 'cmdorctrl':
    case 'command':
    case 'cmd':
      return platform === 'mac' ? 'super' : 'ctrl';
    case 'control':
    case 'ctrl':
      return 'ctrl';
    case 'meta':
    case 'super':
      return 'super';
    case 'alt':
    case 'option':
      return 'alt';
    case 'shift':
      return 'shift';
    default:
      return null;
  }
}

export function parseAccelerator(accelerator: string, platform: Platform): Combination {
  const parts = accelerator.split('+');
  // "Control++" names the plus key
  if (parts.length > 1 && parts[parts.length - 1] === '' && parts[parts.length - 2] === '') parts.splice(-2, 2, '+');
  const modifiers = new Set<Modifier>();
  let key: string | null = null;
  for (const part of parts) {
    if (!part) continue;
    const m = modifierOf(part, platform);
    if (m) modifiers.add(m);
    else key = part;
  }
  return { modifiers, key };
}

const ORDER: readonly Modifier[] = ['ctrl', 'super', 'alt', 'shift'];

/** One text per combination of keys, whatever the names used for them. */
export function combinationId(accelerator: string, platform: Platform): string {
  const { modifiers, key } = parseAccelerator(accelerator, platform);
  return [...ORDER.filter((m) => modifiers.has(m)), (key ?? '').toUpperCase()].join('+');
}

export function sameCombination(a: string, b: string, platform: Platform): boolean {
  return combinationId(a, platform) === combinationId(b, platform);
}

export type ActionId = 'translate' | 'popup' | 'enhance' | 'screen-area';

export const ACTION_NAMES: Record<ActionId, string> = {
  translate: 'Translate & Replace',
  popup: 'Translate & Popup',
  enhance: 'Enhance & Replace',
  'screen-area': 'Translate Screen Area',
};

/**
 * Default combinations each common Linux desktop binds on a fresh install
 * (keypad and media keys left out). A default of ours must be none of them:
 * a grab of a combination the desktop holds fails, and the user's press goes
 * to the desktop.
 *
 * Read from the defaults the desktops ship:
 * - GNOME: gsettings-desktop-schemas, schemas/org.gnome.desktop.wm.keybindings.gschema.xml.in;
 *   gnome-settings-daemon, data/org.gnome.settings-daemon.plugins.media-keys.gschema.xml.in;
 *   Ubuntu sets media-keys "terminal" to <Primary><Alt>t (Ubuntu's desktop policy
 *   documentation of the key /org/gnome/settings-daemon/plugins/media-keys/terminal).
 * - Xfce: libxfce4ui, libxfce4kbd-private/xfce4-keyboard-shortcuts.xml (commands and xfwm4).
 * - Cinnamon: cinnamon-desktop, schemas/org.cinnamon.desktop.keybindings.wm.gschema.xml.in
 *   and schemas/org.cinnamon.desktop.keybindings.media-keys.gschema.xml.in.
 * - MATE: marco's org.mate.Marco global and window keybindings (show-desktop
 *   <Control><Alt>d, run-command-terminal <Control><Alt>t, workspaces
 *   <Control><Alt>arrows, panels <Control><Alt>Tab/Escape) and
 *   mate-settings-daemon's media keys (screensaver <Control><Alt>l, power
 *   <Control><Alt>Delete).
 * - KDE Plasma 5 and 6: the kglobalaccel defaults of kwin, ksmserver, khotkeys
 *   (Konsole on Ctrl+Alt+T), the keyboard layout switcher, klipper, kaccess and
 *   spectacle, as System Settings › Shortcuts lists them on a fresh user
 *   (Plasma 5 used Ctrl+Alt+A/K/L/R/V/X/Esc where Plasma 6 moved to Meta).
 */
export const LINUX_DESKTOP_BINDINGS: Readonly<Record<'GNOME' | 'KDE Plasma' | 'Xfce' | 'Cinnamon' | 'MATE', readonly string[]>> = {
  GNOME: [
    'Control+Alt+T', 'Control+Alt+Delete', 'Control+Alt+Left', 'Control+Alt+Right', 'Control+Alt+Up',
    'Control+Alt+Down', 'Control+Alt+Tab', 'Control+Alt+Escape', 'Control+Shift+Alt+Tab',
    'Control+Shift+Alt+Escape', 'Control+Shift+Alt+Left', 'Control+Shift+Alt+Right', 'Control+Shift+Alt+Up',
    'Control+Shift+Alt+Down', 'Control+Shift+Alt+R', 'Super+L', 'Super+T', 'Super+H', 'Super+A', 'Super+S',
    'Super+V', 'Super+M', 'Super+N', 'Super+D', 'Super+P', 'Super+Up', 'Super+Down', 'Super+Left',
    'Super+Right', 'Super+Tab', 'Super+Space', 'Super+Home', 'Super+End', 'Super+PageUp', 'Super+PageDown',
    'Super+F1', 'Super+F10', 'Super+Shift+Tab', 'Super+Shift+Space', 'Super+Shift+Left', 'Super+Shift+Right',
    'Super+Shift+Up', 'Super+Shift+Down', 'Super+Shift+Home', 'Super+Shift+End', 'Super+Shift+PageUp',
    'Super+Shift+PageDown', 'Super+Alt+S', 'Super+Alt+8', 'Super+Alt+Up', 'Super+Alt+Down', 'Alt+F1',
    'Alt+F2', 'Alt+F4', 'Alt+F5', 'Alt+F6', 'Alt+F7', 'Alt+F8', 'Alt+F10', 'Alt+Tab', 'Alt+Shift+Tab',
    'Alt+Space', 'Alt+Escape', 'Alt+Shift+Escape', 'Alt+Print', 'Shift+Print',
  ],
  'KDE Plasma': [
    'Control+Alt+T', 'Control+Alt+L', 'Control+Alt+Delete', 'Control+Alt+Shift+Delete',
    'Control+Alt+Shift+PageUp', 'Control+Alt+Shift+PageDown', 'Control+Alt+Escape', 'Control+Alt+A',
    'Control+Alt+K', 'Control+Alt+R', 'Control+Alt+V', 'Control+Alt+X', 'Control+Escape', 'Control+F1',
    'Control+F2', 'Control+F3', 'Control+F4', 'Control+F7', 'Control+F8', 'Control+F9', 'Control+F10',
    'Super+E', 'Super+L', 'Super+D', 'Super+P', 'Super+V', 'Super+W', 'Super+G', 'Super+T', 'Super+Q',
    'Super+Tab', 'Super+.', 'Super+Up', 'Super+Down', 'Super+Left', 'Super+Right', 'Super+PageUp',
    'Super+PageDown', 'Super+Print', 'Super+Shift+S', 'Super+Shift+Print', 'Super+Control+A',
    'Super+Control+Escape', 'Super+Control+R', 'Super+Control+X', 'Super+Control+Print', 'Super+Alt+K',
    'Super+Alt+S', 'Super+Alt+Up', 'Super+Alt+Down', 'Super+Alt+Left', 'Super+Alt+Right', 'Alt+Space',
    'Alt+F1', 'Alt+F2', 'Alt+F3', 'Alt+F4', 'Alt+Shift+F2', 'Alt+Shift+F12', 'Alt+Tab', 'Alt+Shift+Tab',
    'Alt+`', 'Shift+Print',
  ],
  Xfce: [
    'Control+Alt+Delete', 'Control+Alt+L', 'Control+Alt+T', 'Control+Alt+F', 'Control+Alt+D',
    'Control+Alt+Escape', 'Control+Escape', 'Control+Shift+Escape', 'Control+Alt+Left', 'Control+Alt+Right',
    'Control+Alt+Up', 'Control+Alt+Down', 'Control+Alt+Home', 'Control+Alt+End', 'Control+Shift+Alt+Left',
    'Control+Shift+Alt+Right', 'Control+Shift+Alt+Up', 'Control+F1', 'Control+F2', 'Control+F3',
    'Control+F4', 'Control+F5', 'Control+F6', 'Control+F7', 'Control+F8', 'Control+F9', 'Control+F10',
    'Control+F11', 'Control+F12', 'Super+P', 'Super+E', 'Super+R', 'Super+Tab', 'Super+Alt+S', 'Alt+F1',
    'Alt+F2', 'Alt+F3', 'Alt+F4', 'Alt+F6', 'Alt+F7', 'Alt+F8', 'Alt+F9', 'Alt+F10', 'Alt+F11', 'Alt+F12',
    'Alt+Tab', 'Alt+Shift+Tab', 'Alt+Space', 'Alt+Insert', 'Alt+Delete', 'Alt+Shift+PageUp',
    'Alt+Shift+PageDown', 'Alt+Print', 'Shift+Print',
  ],
  Cinnamon: [
    'Control+Alt+T', 'Control+Alt+L', 'Control+Alt+Delete', 'Control+Alt+End', 'Control+Alt+Escape',
    'Control+Alt+Left', 'Control+Alt+Right', 'Control+Alt+Up', 'Control+Alt+Down', 'Control+Alt+Tab',
    'Control+Shift+Alt+Tab', 'Control+Shift+Alt+Left', 'Control+Shift+Alt+Right', 'Control+Shift+Alt+Up',
    'Control+Shift+Alt+Down', 'Control+Shift+Alt+R', 'Control+Print', 'Control+Alt+Print',
    'Control+Shift+Print', 'Super+E', 'Super+P', 'Super+O', 'Super+D', 'Super+Space', 'Super+Shift+Space',
    'Super+Left', 'Super+Right', 'Super+Up', 'Super+Down', 'Super+Shift+Left', 'Super+Shift+Right',
    'Super+Shift+Up', 'Super+Shift+Down', 'Super+Alt+S', 'Alt+F1', 'Alt+F2', 'Alt+F4', 'Alt+F5', 'Alt+F7',
    'Alt+F8', 'Alt+F10', 'Alt+Tab', 'Alt+Shift+Tab', 'Alt+Space', 'Alt+Print', 'Shift+Print',
  ],
  MATE: [
    'Control+Alt+T', 'Control+Alt+L', 'Control+Alt+D', 'Control+Alt+Delete', 'Control+Alt+Left',
    'Control+Alt+Right', 'Control+Alt+Up', 'Control+Alt+Down', 'Control+Alt+Tab', 'Control+Alt+Escape',
    'Control+Shift+Alt+Left', 'Control+Shift+Alt+Right', 'Control+Shift+Alt+Up', 'Control+Shift+Alt+Down',
    'Alt+F1', 'Alt+F2', 'Alt+F4', 'Alt+F5', 'Alt+F7', 'Alt+F8', 'Alt+F10', 'Alt+Tab', 'Alt+Shift+Tab',
    'Alt+Escape', 'Alt+Space', 'Alt+Print',
  ],
};

/**
 * A fresh install's accelerators. On a Mac, Command+Option with T, P, E and O
 * (the screen area: OCR); on Linux, Ctrl+Alt with letters that no common
 * desktop binds (Ctrl+Alt+T opens a terminal on most of them).
 */
export function defaultAccelerators(platform: Platform): Record<ActionId, string> {
  if (platform === 'mac') {
    return {
      translate: 'CommandOrControl+Alt+T',
      popup: 'CommandOrControl+Alt+P',
      enhance: 'CommandOrControl+Alt+E',
      'screen-area': 'CommandOrControl+Alt+O',
    };
  }
  return { translate: 'Control+Alt+Y', popup: 'Control+Alt+P', enhance: 'Control+Alt+E', 'screen-area': 'Control+Alt+O' };
}
