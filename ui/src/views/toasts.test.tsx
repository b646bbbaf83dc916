import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { advance, freshWorld } from '../testing/world';
import { ToastArea, showPlain, showSuccess } from './toasts';

beforeEach(() => {
  vi.useFakeTimers();
  freshWorld();
  render(<ToastArea />);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('toasts', () => {
  it('keep at most 20, the newest dropping the oldest', () => {
    act(() => {
      for (let i = 1; i <= 21; i++) showPlain(`toast ${i}`);
    });
    expect(screen.getAllByText(/^toast \d+$/)).toHaveLength(20);
    expect(screen.queryByText('toast 1')).toBeNull();
    expect(screen.getByText('toast 21')).toBeInTheDocument();
  });

  it('are polite status messages; a success toast lasts 2 s and is removed 1 s after it ends', async () => {
    act(() => showSuccess('Saved it'));
    const message = screen.getByText('Saved it');
    expect(message).toHaveAttribute('role', 'status');
    expect(message).toHaveAttribute('aria-live', 'polite');
    // (steps end on the timers: React applies the dismissal when a step ends)
    await advance(2000);
    await advance(999);
    expect(screen.queryByText('Saved it')).toBeInTheDocument();
    await advance(1);
    expect(screen.queryByText('Saved it')).toBeNull();
  });

  it('a plain toast lasts 4 s, and the time the pointer rests on it is added', async () => {
    act(() => showPlain('resting', '✨'));
    act(() => showPlain('untouched'));
    expect(screen.getByText('✨')).toBeInTheDocument();
    await advance(3000);
    fireEvent.mouseEnter(screen.getByText('resting'));
    await advance(5000);
    fireEvent.mouseLeave(screen.getByText('resting'));
    // every toast stood still for 5 s: each ends at 9 s and is removed at 10 s
    await advance(1000);
    await advance(999);
    expect(screen.getByText('resting')).toBeInTheDocument();
    expect(screen.getByText('untouched')).toBeInTheDocument();
    await advance(1);
    expect(screen.queryByText('resting')).toBeNull();
    expect(screen.queryByText('untouched')).toBeNull();
  });
});
