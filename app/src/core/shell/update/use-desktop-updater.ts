// The quiet update check after start-up: asks the host's updater once, keeps
// the answer as component state and remembers when it last found nothing.
import { useQuery } from '@tanstack/react-query';
import { useEffect, useRef, useState } from 'react';

import { updaterEnvironmentQuery } from '@/clients/queries/options';
import { hostBridge } from '../../bridge/host';
import { safeGet, safeRemove, safeSet, windowStorage } from '../../bridge/preferences';
import { isDesktopRuntime } from '../../bridge/runtime';
import { UPDATE_LAST_CHECKED_KEY, type UpdaterStatus } from './update-sidebar-item';

export const UPDATE_CHECK_TIMEOUT_MS = 8_000;

export interface HostUpdate {
  available?: boolean;
  currentVersion?: string;
  version?: string;
  date?: string | null;
  body?: unknown;
}

export function readLastCheckedAt(): number | null {
  const text = safeGet(windowStorage(), UPDATE_LAST_CHECKED_KEY);
  if (text === null) return null;
  const value = Number(text);
  return Number.isFinite(value) && value > 0 ? value : null;
}

export function writeLastCheckedAt(value: number | null): void {
  if (typeof value === 'number' && Number.isFinite(value) && value !== 0) safeSet(windowStorage(), UPDATE_LAST_CHECKED_KEY, String(value));
  else safeRemove(windowStorage(), UPDATE_LAST_CHECKED_KEY);
}

async function checkForUpdate(): Promise<HostUpdate | null> {
  const bridge = hostBridge();
  if (!bridge) return null;
  const answer = await bridge.host<HostUpdate | null>('updater', 'check', { timeout: UPDATE_CHECK_TIMEOUT_MS });
  return answer && answer.available !== false && typeof answer.version === 'string' ? answer : null;
}

export function useDesktopUpdater(currentVersion: string | null | undefined) {
  const desktop = isDesktopRuntime();
  const environment = useQuery({ ...updaterEnvironmentQuery(), enabled: desktop });
  const [status, setStatus] = useState<UpdaterStatus>(() => ({ state: 'idle', lastCheckedAt: readLastCheckedAt() }));
  const checked = useRef(false);
  const statusRef = useRef(status);
  statusRef.current = status;

  useEffect(() => {
    if (status.state === 'idle') writeLastCheckedAt(status.lastCheckedAt);
  }, [status]);

  useEffect(() => {
    if (!desktop || checked.current || !environment.data) return;
    checked.current = true;
    const env = environment.data;
    const check = () => {
      if (!env.supported) return;
      const before = statusRef.current;
      setStatus({ state: 'checking', startedAt: Date.now(), lastCheckedAt: before.state === 'idle' ? before.lastCheckedAt : null });
      checkForUpdate().then(
        (update) => {
          const now = Date.now();
          if (!update) setStatus({ state: 'idle', lastCheckedAt: now });
          else {
            setStatus({
              state: 'available',
              lastCheckedAt: now,
              version: update.version ?? '',
              date: typeof update.date === 'string' ? update.date : null,
              notes: typeof update.body === 'string' ? update.body : null,
            });
          }
        },
        () => setStatus(before),
      );
    };
    // The check starts once the window has drawn its first frame: its
    // "checking" state would otherwise draw the shell again before that.
    requestAnimationFrame(() => setTimeout(check, 0));
  }, [desktop, environment.data]);

  return { status, environment: environment.data ?? null, isDesktop: desktop, currentVersion: currentVersion ?? null };
}
