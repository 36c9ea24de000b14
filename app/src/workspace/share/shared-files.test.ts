import { describe, expect, it } from 'vitest';

import { formatShortDateTime } from '@/lib/text';
import { sharedFileRows } from './shared-files';

describe('sharedFileRows', () => {
  it('names each row by name, else path, else id, and describes size, type and time', () => {
    const at = Date.UTC(2026, 0, 2, 3, 4);
    const rows = sharedFileRows([
      { id: 'report.md', name: 'report.md', path: '.opencode/tarnwell/outbox/report.md', size: 1536, contentType: 'text/markdown', createdAt: 1, updatedAt: at },
      { id: 'sub/data.bin', path: '.opencode/tarnwell/outbox/sub/data.bin', size: 0, createdAt: at },
      { id: 'bare' },
      { name: 'no id' },
      'junk',
    ]);
    expect(rows).toEqual([
      { id: 'report.md', name: 'report.md', label: 'report.md', title: 'report.md', path: '.opencode/tarnwell/outbox/report.md', meta: `1.5 KB · text/markdown · ${formatShortDateTime(at)}` },
      { id: 'sub/data.bin', name: '', label: 'sub/data.bin', title: '.opencode/tarnwell/outbox/sub/data.bin', path: '.opencode/tarnwell/outbox/sub/data.bin', meta: `0 B · application/octet-stream · ${formatShortDateTime(at)}` },
      { id: 'bare', name: '', label: 'bare', title: 'bare', path: 'bare', meta: '0 B · application/octet-stream · N/A' },
    ]);
    expect(sharedFileRows(null)).toEqual([]);
  });
});
