// licenses.json as the build writes it, small: the settings window's About
// view reads it with fetch, which `serveNotices` answers.
import { vi } from 'vitest';
import type { Notice, Notices } from '../views/settings/notices';

const mit = (holder: string) => `MIT License\n\nCopyright (c) ${holder}\n\nPermission is hereby granted, free of charge…\n`;
const notice = (name: string, version: string, license: string, holder: string, text = mit(holder)): Notice => ({
  name, version, license, copyright: [holder], homepage: '', text,
});

export const NOTICES: Notices = {
  app: notice('LumoTranslate', '1.0.0', 'MIT', '2026 The LumoTranslate developers'),
  packages: [
    notice('goober', '2.2.0', 'MIT', '2019 Cristian Bote'),
    notice('lucide-react', '1.91.0', 'ISC', '2026 Lucide Icons and Contributors', 'ISC License\n\nPermission to use,\ncopy, modify…\n'),
    notice('react', '19.3.1', 'MIT', 'Meta Platforms, Inc. and affiliates.'),
    notice('react-dom', '19.3.1', 'MIT', 'Meta Platforms, Inc. and affiliates.'),
    notice('react-hot-toast', '2.6.1', 'MIT', '2020 Timo Lins'),
    notice('nlohmann/json', '3.11.2', 'MIT', '2013-2022 Niels Lohmann <https://nlohmann.me>'),
    notice('Wayland protocol wlr_data_control_unstable_v1', '', 'HPND-sell-variant', '2018 Simon Ser'),
  ],
};

/** Answers the page's fetch of licenses.json with `notices`, or fails it with `status`. */
export function serveNotices(notices: Notices | number = NOTICES) {
  const fetch = vi.fn(async (url: URL | string) => {
    if (!String(url).endsWith('/licenses.json')) throw new Error(`unexpected fetch ${String(url)}`);
    if (typeof notices === 'number') return new Response('', { status: notices });
    return new Response(JSON.stringify(notices), { headers: { 'Content-Type': 'application/json' } });
  });
  vi.stubGlobal('fetch', fetch);
  return fetch;
}
