import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import type { FakeHost } from '../../testing/fakeHost';
import { advance, freshWorld, settle, type World } from '../../testing/world';
import LoadingView from './LoadingView';

let w: World;
let host: FakeHost;
const cancels = () => host.callsOf('translation-cancel').length;
const label = () => screen.getByTestId('loading-panel').textContent;
const send = async (payload: unknown) => {
  act(() => host.deliverEvent('loading-status', payload));
  await settle();
};

beforeEach(async () => {
  vi.useFakeTimers();
  w = freshWorld();
  host = w.fake;
  render(<LoadingView />);
  await settle();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('loading view', () => {
  it('cycles the dots, counts seconds from 1s and offers Cancel from 2s', async () => {
    expect(screen.getByTestId('spinner')).toBeInTheDocument();
    expect(label()).toBe('Translating');
    await advance(250);
    expect(label()).toBe('Translating.');
    await advance(500);
    expect(label()).toBe('Translating...');
    await advance(250);
    // one second: the dots start over and the count appears
    expect(label()).toBe('Translating1s');
    expect(screen.queryByRole('button', { name: 'Cancel (Esc)' })).toBeNull();
    await advance(1000);
    expect(screen.getByText('2s')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel (Esc)' }));
    await settle();
    expect(cancels()).toBe(1);
  });

  it.each([
    ['escape', 'Cancel (Esc)'],
    ['tray', 'Cancel (or the tray menu)'], // sway: Escape reaches the window in front
    ['none', 'Cancel'],
  ] as const)('where %s cancels a flow, the button says %s', async (cancel, text) => {
    cleanup();
    host.desktop = { ...host.desktop, cancel };
    render(<LoadingView />);
    await settle();
    await advance(2000);
    fireEvent.click(screen.getByRole('button', { name: text }));
    await settle();
    expect(cancels()).toBe(1);
  });

  it('runs no timer while its window is hidden and resumes when shown', async () => {
    const setVisibility = (state: 'hidden' | 'visible') => {
      vi.spyOn(document, 'visibilityState', 'get').mockReturnValue(state);
      act(() => void document.dispatchEvent(new Event('visibilitychange')));
    };
    await advance(1000);
    setVisibility('hidden');
    await settle();
    expect(vi.getTimerCount()).toBe(0);
    await advance(5000);
    expect(screen.getByText('1s')).toBeInTheDocument();
    setVisibility('visible');
    await send({ status: 'loading' });
    await advance(2000);
    expect(screen.getByText('2s')).toBeInTheDocument();
  });

  it('a loading event resets the count without restarting the one-second rhythm', async () => {
    await advance(5400);
    expect(screen.getByText('5s')).toBeInTheDocument();
    await send({ status: 'loading', isEnhancing: true });
    // never "0s", and the button goes with the count
    expect(screen.queryByText(/\ds$/)).toBeNull();
    expect(screen.queryByRole('button', { name: 'Cancel (Esc)' })).toBeNull();
    expect(label()).toMatch(/^Enhancing\.*$/);
    await advance(600); // the running timer ticks at 6 s
    expect(screen.getByText('1s')).toBeInTheDocument();
    await advance(1000);
    expect(screen.getByRole('button', { name: 'Cancel (Esc)' })).toBeInTheDocument();
  });

  it('an event with only isEnhancing selects loading and keeps enhancing until told otherwise', async () => {
    await send({ status: 'done' });
    await send({ isEnhancing: true });
    expect(label()).toMatch(/^Enhancing/);
    await send({ status: 'loading' });
    expect(label()).toMatch(/^Enhancing/);
    await send({ status: 'loading', isEnhancing: false });
    expect(label()).toMatch(/^Translating/);
  });

  it.each([
    ['done', '✓Done!'],
    ['error', '✗Error'],
  ])('status %s shows its face, stops the count and ignores Escape', async (status, face) => {
    await advance(3000);
    await send({ status });
    expect(label()).toBe(face);
    expect(screen.queryByTestId('spinner')).toBeNull();
    await advance(3000);
    expect(label()).toBe(face);
    fireEvent.keyDown(window, { key: 'Escape' });
    await settle();
    expect(cancels()).toBe(0);
    // back to loading: a fresh timer, the count from 0
    await send({ status: 'loading' });
    expect(screen.getByTestId('spinner')).toBeInTheDocument();
    await advance(999);
    expect(screen.queryByText('1s')).toBeNull();
    await advance(1);
    expect(screen.getByText('1s')).toBeInTheDocument();
  });

  it('Escape cancels while loading, also before the button shows; other keys do not', async () => {
    fireEvent.keyDown(window, { key: 'Enter' });
    fireEvent.keyDown(window, { key: 'Escape' });
    await settle();
    expect(cancels()).toBe(1);
  });

  it.each([[{}], [null], [{ status: 'weird' }]])('payload %j counts as loading', async (payload) => {
    await send({ status: 'error' });
    await send(payload);
    expect(screen.getByTestId('spinner')).toBeInTheDocument();
  });
});
