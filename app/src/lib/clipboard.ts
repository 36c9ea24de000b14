export async function copyTextToClipboard(text: string): Promise<void> {
  const value = text.trim();
  if (!value) throw new Error('Nothing to copy.');
  const clipboard = typeof navigator !== 'undefined' ? navigator.clipboard : undefined;
  if (clipboard && typeof clipboard.writeText === 'function') {
    try {
      await clipboard.writeText(value);
      return;
    } catch {
      // Fall through to the copy command: some hosts refuse the async API.
    }
  }
  if (typeof document === 'undefined' || !document.body) throw new Error('Clipboard is unavailable in this environment.');
  const area = document.createElement('textarea');
  area.value = value;
  area.readOnly = true;
  Object.assign(area.style, { position: 'fixed', inset: '0', opacity: '0', pointerEvents: 'none' });
  document.body.appendChild(area);
  area.focus();
  area.select();
  let copied = false;
  try {
    copied = document.execCommand('copy');
  } catch {
    copied = false;
  } finally {
    area.remove();
  }
  if (!copied) throw new Error('Clipboard write was rejected.');
}
