import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, within } from '@testing-library/react';
import { NOTICES, serveNotices } from '../../testing/notices';
import { freshWorld, settle, type World } from '../../testing/world';
import SettingsWindow from './SettingsWindow';

let w: World;

async function openAbout() {
  w.renderPage(<SettingsWindow />);
  await settle();
  fireEvent.click(screen.getByRole('button', { name: 'Help' }));
  fireEvent.click(screen.getByRole('menuitem', { name: 'About LumoTranslate' }));
  await settle();
  return screen.getByRole('dialog');
}
const names = () =>
  within(screen.getByRole('list', { name: 'Open-source licenses' }))
    .queryAllByRole('listitem')
    .map((item) => item.querySelector('.about-entry-name')!.textContent);
const search = (text: string) => fireEvent.change(screen.getByRole('searchbox', { name: 'Search licenses' }), { target: { value: text } });

beforeEach(() => {
  vi.useFakeTimers();
  w = freshWorld({ platform: 'linux' });
});
afterEach(() => {
  w.stopPage();
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('About view', () => {
  it('shows the product, its own license and every package of licenses.json', async () => {
    serveNotices();
    const about = await openAbout();
    expect(about).toHaveAccessibleName('LumoTranslate 1.0.0');
    expect(within(about).getByText('Translates selected text in any application (quillbox)')).toBeInTheDocument();
    expect(within(about).getByRole('heading', { name: 'Open-source licenses' })).toBeInTheDocument();
    expect(names()).toEqual(NOTICES.packages.map((n) => `${n.name}${n.version ? ` ${n.version}` : ''}`));
    // The app's own license opens like an entry.
    fireEvent.click(within(about).getByRole('button', { name: /LumoTranslate is free software under the MIT License/ }));
    expect(within(about).getByLabelText('License of LumoTranslate').textContent).toContain('2026 The LumoTranslate developers');
    expect(screen.getByRole('searchbox', { name: 'Search licenses' })).toHaveFocus();
  });

  it.each([
    ['react', ['lucide-react 1.91.0', 'react 19.3.1', 'react-dom 19.3.1', 'react-hot-toast 2.6.1']],
    ['  ISC ', ['lucide-react 1.91.0']],
    ['hpnd', ['Wayland protocol wlr_data_control_unstable_v1']],
    ['lohmann', ['nlohmann/json 3.11.2']],
    ['META PLATFORMS', ['react 19.3.1', 'react-dom 19.3.1']],
    ['', NOTICES.packages.map((n) => `${n.name}${n.version ? ` ${n.version}` : ''}`)],
  ])('searching %j lists the packages by name, license or copyright holder', async (query, expected) => {
    serveNotices();
    await openAbout();
    search(query);
    expect(names()).toEqual(expected);
  });

  it('says when nothing matches, and opens one license text at a time', async () => {
    serveNotices();
    const about = await openAbout();
    search('gpl');
    expect(names()).toEqual([]);
    expect(within(about).getByText('No license matches “gpl”.')).toBeInTheDocument();
    search('');
    const entry = (name: RegExp) => within(about).getByRole('button', { name });
    fireEvent.click(entry(/^lucide-react/));
    // Its paragraphs, their lines joined.
    expect([...within(about).getByLabelText('License of lucide-react').querySelectorAll('p')].map((p) => p.textContent))
      .toEqual(['ISC License', 'Permission to use, copy, modify…']);
    fireEvent.click(entry(/^goober/));
    expect(within(about).queryByLabelText('License of lucide-react')).toBeNull();
    expect(entry(/^goober/)).toHaveAttribute('aria-expanded', 'true');
    fireEvent.click(entry(/^goober/));
    expect(within(about).queryByRole('button', { expanded: true })).toBeNull();
  });

  it('says why when licenses.json cannot be read', async () => {
    serveNotices(404);
    const about = await openAbout();
    expect(within(about).getByText('The license list could not be read (licenses.json: 404).')).toBeInTheDocument();
  });

  it.each([
    ['Close', () => fireEvent.click(screen.getByRole('button', { name: 'Close' }))],
    ['Escape', () => fireEvent.keyDown(screen.getByRole('searchbox'), { key: 'Escape' })],
    ['a click beside it', () => fireEvent.mouseDown(document.querySelector('.about-backdrop')!)],
  ])('%s closes it', async (_how, close) => {
    serveNotices();
    await openAbout();
    close();
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
