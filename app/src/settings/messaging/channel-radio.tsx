import { messagingChannels, type ChannelId } from './channels';

export function ChannelRadio({ name, value, onChange }: { name: string; value: ChannelId; onChange: (next: ChannelId) => void }) {
  return (
    <fieldset className="space-y-1 text-sm">
      <legend>通道</legend>
      <div role="radiogroup" className="flex gap-3">
        {messagingChannels.map((c) => (
          <label key={c.id} htmlFor={`${name}-${c.id}`} className="flex items-center gap-1">
            <input id={`${name}-${c.id}`} type="radio" name={name} checked={value === c.id} onChange={() => onChange(c.id)} />
            {c.label}
          </label>
        ))}
      </div>
    </fieldset>
  );
}
