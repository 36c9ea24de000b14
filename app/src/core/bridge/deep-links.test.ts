import { afterEach, describe, expect, it, vi } from 'vitest';

import {
  DEEP_LINK_EVENT,
  drainDeepLinks,
  installDeepLinkBridge,
  NATIVE_DEEP_LINK_EVENT,
  OPENED_DEEP_LINK_EVENT,
  queueDeepLinks,
  removeQueuedDeepLinks,
  requeueDeepLinks,
  resetDeepLinkBridgeForTests,
} from './deep-links';
import type { HostBridge, HostEventHandler } from './host';

describe('deep-link queue', () => {
  afterEach(() => {
    drainDeepLinks(window);
    delete window.__CORVINA__;
    resetDeepLinkBridgeForTests();
  });

  it('adds trimmed links in order with one event, and nothing for blanks', () => {
    const seen: string[][] = [];
    const listener = (event: Event) => seen.push((event as CustomEvent<{ urls: string[] }>).detail.urls);
    window.addEventListener(DEEP_LINK_EVENT, listener);
    expect(queueDeepLinks(window, ['  ', ''])).toEqual([]);
    expect(queueDeepLinks(window, ['corvina://a', '  corvina://a '])).toEqual(['corvina://a', 'corvina://a']);
    window.removeEventListener(DEEP_LINK_EVENT, listener);
    expect(seen).toEqual([['corvina://a', 'corvina://a']]);
    expect(window.__TARNWELL__?.deepLinks).toEqual(['corvina://a', 'corvina://a']);
    expect(drainDeepLinks(window)).toEqual(['corvina://a', 'corvina://a']);
    expect(drainDeepLinks(window)).toEqual([]);
  });

  it('requeues in front and removes every copy of handled links', () => {
    queueDeepLinks(window, ['b', 'x', 'b']);
    requeueDeepLinks(window, ['a']);
    removeQueuedDeepLinks(window, new Set(['b']));
    expect(drainDeepLinks(window)).toEqual(['a', 'x']);
  });

  it('queues the page address in the web preview', () => {
    installDeepLinkBridge();
    installDeepLinkBridge();
    expect(drainDeepLinks(window)).toEqual([window.location.href]);
  });

  it('feeds launch links, opened links and second-launch events into the one queue', async () => {
    const handlers = new Map<string, HostEventHandler>();
    window.__CORVINA__ = {
      host: vi.fn(async (facility: string, op: string) => (facility === 'deep-link' && op === 'get_current' ? ['corvina://launch'] : null)),
      listen: vi.fn((event: string, handler: HostEventHandler) => {
        handlers.set(event, handler);
        return () => {};
      }),
    } as unknown as HostBridge;
    installDeepLinkBridge();
    await vi.waitFor(() => expect(window.__TARNWELL__?.deepLinks).toEqual(['corvina://launch']));
    handlers.get(OPENED_DEEP_LINK_EVENT)?.(['corvina://opened'], OPENED_DEEP_LINK_EVENT);
    handlers.get(NATIVE_DEEP_LINK_EVENT)?.(['corvina://second', 7], NATIVE_DEEP_LINK_EVENT);
    handlers.get(NATIVE_DEEP_LINK_EVENT)?.(['corvina://third'], NATIVE_DEEP_LINK_EVENT);
    expect(drainDeepLinks(window)).toEqual(['corvina://launch', 'corvina://opened', 'corvina://third']);
  });
});
