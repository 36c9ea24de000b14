// The identity, peer and folder a binding and a test message both name.
export interface PeerFieldValues {
  identityId: string;
  peerId: string;
  directory: string;
}

export const emptyPeerFields: PeerFieldValues = { identityId: '', peerId: '', directory: '' };
export const messagingInputClass = 'w-full rounded-md border border-border bg-background px-2 py-1.5 text-sm';
/** The trimmed text, or nothing when it is blank. */
export const optionalText = (text: string) => (text.trim() ? text.trim() : undefined);

const FIELDS: { key: keyof PeerFieldValues; label: string }[] = [
  { key: 'identityId', label: '身份 ID' },
  { key: 'peerId', label: '联系人 ID' },
  { key: 'directory', label: '目录' },
];

export function PeerFields({
  value,
  onChange,
  placeholders,
}: {
  value: PeerFieldValues;
  onChange: (next: PeerFieldValues) => void;
  placeholders: Record<keyof PeerFieldValues, string>;
}) {
  return (
    <>
      {FIELDS.map(({ key, label }) => (
        <label key={key} className="flex flex-col gap-1 text-xs">
          <span className="font-medium">{label}</span>
          <input className={messagingInputClass} aria-label={label} placeholder={placeholders[key]} value={value[key]} onChange={(e) => onChange({ ...value, [key]: e.target.value })} />
        </label>
      ))}
    </>
  );
}
