// A stand-in for the desktop window's script bridge inside Chromium: native
// commands answer as an empty installation would, the updater checks a real
// signed feed on loopback (verified here), and tests can emit native events.
import type { Page } from 'playwright-core';

import { isNewerVersion, verifyMinisign } from './minisign-verify';

export interface FakeHostOptions {
  currentVersion: string;
  feedUrl: string;
  publicKeyText: string;
  launchLinks?: string[];
}

export async function installFakeDesktopHost(page: Page, options: FakeHostOptions): Promise<void> {
  await page.exposeFunction('__corvinaTestUpdaterCheck', async () => {
    const manifest = (await (await fetch(options.feedUrl)).json()) as {
      version: string;
      notes?: string;
      pub_date?: string;
      platforms: Record<string, { signature: string; url: string }>;
    };
    const release = manifest.platforms['linux-x86_64'];
    if (!release || !isNewerVersion(manifest.version, options.currentVersion)) return null;
    const artifact = Buffer.from(await (await fetch(release.url)).arrayBuffer());
    if (!verifyMinisign(options.publicKeyText, release.signature, artifact)) throw new Error('signature does not verify');
    return { available: true, currentVersion: options.currentVersion, version: manifest.version, date: manifest.pub_date ?? null, body: manifest.notes ?? null };
  });
  await page.addInitScript(
    ({ currentVersion, launchLinks }) => {
      const listeners = new Map<string, Set<(payload: unknown) => void>>();
      const commands: Record<string, unknown> = {
        workspace_bootstrap: { selectedId: null, workspaces: [] },
        engine_info: { running: false, runtime: 'direct', baseUrl: null, projectDir: null, hostname: null, port: null, opencodeUsername: null, opencodePassword: null, pid: null, lastStdout: null, lastStderr: null },
        tarnwell_server_info: { running: false },
        app_build_info: { version: currentVersion },
        updater_environment: { supported: true, reason: null, executablePath: '/opt/corvina/corvina', appBundlePath: null },
        set_window_decorations: null,
      };
      const w = window as unknown as Record<string, unknown>;
      w.__corvinaTestHostCalls = [] as unknown[];
      w.__corvinaTestEmit = (event: string, payload: unknown) => listeners.get(event)?.forEach((handler) => handler(payload));
      w.__CORVINA__ = {
        invoke: async (command: string) => {
          if (command in commands) return commands[command];
          throw `Command ${command} is not available in this build yet`;
        },
        host: async (facility: string, operation: string, args: unknown) => {
          (w.__corvinaTestHostCalls as unknown[]).push([facility, operation, args]);
          if (facility === 'updater' && operation === 'check') return (w.__corvinaTestUpdaterCheck as () => Promise<unknown>)();
          if (facility === 'deep-link' && operation === 'get_current') return launchLinks.length ? launchLinks : null;
          return null;
        },
        listen: (event: string, handler: (payload: unknown) => void) => {
          if (!listeners.has(event)) listeners.set(event, new Set());
          listeners.get(event)!.add(handler);
          return () => listeners.get(event)!.delete(handler);
        },
        fetch: (url: string, init?: RequestInit) => window.fetch(url, init),
        convertFileSrc: (path: string) => `corvina-asset://localhost/${encodeURIComponent(path)}`,
      };
    },
    { currentVersion: options.currentVersion, launchLinks: options.launchLinks ?? [] },
  );
}

/** Signs in at the stand-in as a browser would and returns the callback link with its grant. */
export async function callbackLinkFromService(accountUrl: string, instanceId = 'e2e-desktop'): Promise<string> {
  const attempt = (await (
    await fetch(`${accountUrl}/auth/desktop/attempt`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ instanceId }) })
  ).json()) as { attemptId: string };
  const form = new URLSearchParams({ attempt: attempt.attemptId, displayName: '桌面用户', phone: '13900000000', email: '' });
  const html = await (await fetch(`${accountUrl}/signin/desktop`, { method: 'POST', body: form })).text();
  const link = /id="callback-link" href="([^"]+)"/.exec(html)?.[1];
  if (!link) throw new Error('the login page offered no callback link');
  return link.replaceAll('&amp;', '&');
}
