export function truncateText(text: string, maximum = 72): string {
  const collapsed = text.trim().replace(/\s+/g, ' ');
  if (collapsed.length <= maximum) return collapsed;
  return `${collapsed.slice(0, Math.max(0, maximum - 1))}…`;
}

const shortDateTime = new Intl.DateTimeFormat('zh-CN', {
  month: 'numeric',
  day: 'numeric',
  hour: '2-digit',
  minute: '2-digit',
  hourCycle: 'h23',
});

export function formatShortDateTime(ms: number | null | undefined): string {
  if (typeof ms !== 'number' || !Number.isFinite(ms) || ms === 0) return 'N/A';
  return shortDateTime.format(new Date(ms));
}
