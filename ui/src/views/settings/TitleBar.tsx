import { useEffect } from 'react';
import { menuHint } from '../shortcutGlyphs';

export type MenuTitle = 'File' | 'Edit' | 'View' | 'Help';
export type MenuAction = 'hide' | 'quit' | 'clear-logs' | 'copy-logs' | 'toggle-console' | 'about';
export type SaveState = 'idle' | 'saving' | 'saved';

type MenuEntry = { label: string; hint?: string; action: MenuAction } | 'separator';

function menus(consoleVisible: boolean): [MenuTitle, MenuEntry[]][] {
  return [
    ['File', [{ label: 'Hide Window', hint: menuHint('H'), action: 'hide' }, 'separator', { label: 'Quit', hint: menuHint('Q'), action: 'quit' }]],
    ['Edit', [{ label: 'Clear Logs', action: 'clear-logs' }, { label: 'Copy Logs', hint: menuHint('C'), action: 'copy-logs' }]],
    ['View', [{ label: consoleVisible ? '✓ Console' : '  Console', action: 'toggle-console' }]],
    ['Help', [{ label: 'About LumoTranslate', action: 'about' }]],
  ];
}

interface Props {
  openMenu: MenuTitle | null;
  setOpenMenu(menu: MenuTitle | null): void;
  consoleVisible: boolean;
  saveState: SaveState;
  onAction(action: MenuAction): void;
}

/**
 * The window's own title bar: the four menus, the title and the save indicator.
 * The host moves the window on a press inside [data-drag-region] unless the
 * press lands on something marked [data-no-drag].
 */
export function TitleBar({ openMenu, setOpenMenu, consoleVisible, saveState, onAction }: Props) {
  // While a drop-down is open, a click anywhere outside the menus closes it.
  useEffect(() => {
    if (!openMenu) return;
    const onClick = (e: MouseEvent) => {
      if (e.target instanceof Element && e.target.closest('[data-menu]')) return;
      setOpenMenu(null);
    };
    document.addEventListener('click', onClick, true);
    return () => document.removeEventListener('click', onClick, true);
  }, [openMenu, setOpenMenu]);

  return (
    <div className="titlebar" data-drag-region>
      <div className="titlebar-menus" role="menubar">
        {menus(consoleVisible).map(([title, entries]) => (
          <div key={title} className="menu" data-menu data-no-drag>
            <button
              type="button"
              className={`menu-title${openMenu === title ? ' open' : ''}`}
              aria-haspopup="menu"
              aria-expanded={openMenu === title}
              onClick={() => setOpenMenu(openMenu === title ? null : title)}
            >
              {title}
            </button>
            {openMenu === title && (
              <div className="menu-dropdown" role="menu" aria-label={title}>
                {entries.map((entry, i) =>
                  entry === 'separator' ? (
                    <div key={i} className="menu-separator" role="separator" />
                  ) : (
                    <button
                      key={i}
                      type="button"
                      role="menuitem"
                      className="menu-item"
                      onClick={() => {
                        setOpenMenu(null);
                        onAction(entry.action);
                      }}
                    >
                      <span className="menu-label">{entry.label}</span>
                      {entry.hint && <span className="menu-hint">{entry.hint}</span>}
                    </button>
                  ),
                )}
              </div>
            )}
          </div>
        ))}
      </div>
      <div className="titlebar-title">
        <span className="titlebar-text" data-no-drag>✨ LumoTranslate</span>
      </div>
      <div className="titlebar-save">
        {saveState === 'saving' && <span className="save-indicator" data-no-drag>Saving...</span>}
        {saveState === 'saved' && <span className="save-indicator saved" data-no-drag>✓ Saved</span>}
      </div>
    </div>
  );
}
