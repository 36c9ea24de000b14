import { useState } from 'react';
import { toast } from 'sonner';

import { scopeUpsertDingTalkIdentity, scopeUpsertFeishuIdentity } from '@/clients/server/scope-actions';
import { Button } from '@/ui/button';
import { canSaveCredentials, dingTalkIdentityInput, feishuIdentityInput, type MessagingIdentity } from './channels';
import type { Messaging } from './use-messaging';

const TEXTS = {
  feishu: { id: 'App ID', idHolder: 'cli_xxx', secret: 'App Secret', secretHolder: '粘贴 App Secret', save: '保存飞书', saved: '飞书身份已保存。', key: 'feishu-upsert' },
  dingtalk: { id: 'Client ID', idHolder: 'ding...', secret: 'Client Secret', secretHolder: '粘贴 client secret', save: '保存钉钉', saved: '钉钉身份已保存。', key: 'dingtalk-upsert' },
} as const;

const input = 'w-full rounded-md border border-border bg-background px-2 py-1.5 text-sm';

// The secret field is a password input that starts empty: a stored secret is
// never shown, and saving with the field left empty keeps it.
export function CredentialForm({ channel, m, identities }: { channel: 'feishu' | 'dingtalk'; m: Messaging; identities: MessagingIdentity[] }) {
  const t = TEXTS[channel];
  const [form, setForm] = useState({ appId: '', secret: '', enabled: true });
  const save = async () => {
    const done = await m.run(t.key, (scope) =>
      channel === 'feishu' ? scopeUpsertFeishuIdentity(scope, feishuIdentityInput(form, identities)) : scopeUpsertDingTalkIdentity(scope, dingTalkIdentityInput(form, identities)),
    );
    if (!done) return;
    setForm((f) => ({ ...f, appId: '', secret: '' }));
    toast.success(t.saved);
  };
  return (
    <div className="mt-3 space-y-2">
      <label className="block space-y-1 text-sm">
        <span>{t.id}</span>
        <input className={input} placeholder={t.idHolder} value={form.appId} onChange={(e) => setForm({ ...form, appId: e.target.value })} />
      </label>
      <label className="block space-y-1 text-sm">
        <span>{t.secret}</span>
        <input type="password" autoComplete="off" className={input} placeholder={t.secretHolder} value={form.secret} onChange={(e) => setForm({ ...form, secret: e.target.value })} />
      </label>
      <label className="flex items-center gap-2 text-sm">
        <input type="checkbox" role="switch" checked={form.enabled} onChange={(e) => setForm({ ...form, enabled: e.target.checked })} />
        启用
        <span className="text-xs text-muted-foreground">保存后立即参与当前工作区的消息路由。</span>
      </label>
      <Button size="sm" disabled={!canSaveCredentials(form, identities) || m.busy !== null} onClick={() => void save()}>
        {t.save}
      </Button>
    </div>
  );
}
