import { useState } from 'react';

import { errorMessageText } from '@/lib/redact';
import { Button } from '@/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogTitle } from '@/ui/dialog';
import { normalizeServerUrl } from '@/clients/server/urls';
import type { RemoteWorkspaceDefaults } from '@/clients/bundles/bundle-link-provider';
import type { WorkspaceInfo } from '@/clients/native/types';
import type { RemoteWorkspaceInput } from '@/workspace/workbench/workbench-types';
import { WorkerField } from './field';
import { InsecureHostWarning } from './insecure-host-warning';

export interface RemoteWorkerDialogProps {
  open: boolean;
  editing: WorkspaceInfo | null;
  defaults: RemoteWorkspaceDefaults | null;
  busy: boolean;
  onCancel(): void;
  onSubmit(input: RemoteWorkspaceInput): Promise<void>;
}

const emptyForm: RemoteWorkspaceDefaults = { tarnwellHostUrl: '', tarnwellToken: '', directory: '', displayName: '' };

function initialForm(editing: WorkspaceInfo | null, defaults: RemoteWorkspaceDefaults | null): RemoteWorkspaceDefaults {
  if (editing) {
    return {
      tarnwellHostUrl: editing.tarnwellHostUrl ?? editing.baseUrl ?? '',
      tarnwellToken: editing.tarnwellToken ?? '',
      directory: editing.directory ?? '',
      displayName: editing.displayName ?? '',
    };
  }
  return defaults ?? emptyForm;
}

// A number for each worker edited and each link's values, so that the form
// is made again when either changes while the dialog is open.
const formNumbers = new WeakMap<object, number>();
let lastFormNumber = 0;
function formNumber(value: object | null): number {
  if (!value) return 0;
  let number = formNumbers.get(value);
  if (number === undefined) formNumbers.set(value, (number = ++lastFormNumber));
  return number;
}

/**
 * Adds a remote worker by host address and token, or edits one; the
 * connection is tested before anything is saved. The form is made when the
 * dialog opens, filled from the worker edited or the link's values, so
 * nothing typed into it can be replaced afterwards by that filling.
 */
export function RemoteWorkerDialog({ open, ...props }: RemoteWorkerDialogProps) {
  return open ? <RemoteWorkerForm key={`${formNumber(props.editing)}:${formNumber(props.defaults)}`} {...props} /> : null;
}

function RemoteWorkerForm({ editing, defaults, busy, onCancel, onSubmit }: Omit<RemoteWorkerDialogProps, 'open'>) {
  const [form, setForm] = useState(() => initialForm(editing, defaults));
  const [error, setError] = useState<string | null>(null);
  const [submitting, setSubmitting] = useState(false);
  const set = (key: keyof RemoteWorkspaceDefaults) => (event: { target: { value: string } }) => setForm((f) => ({ ...f, [key]: event.target.value }));
  const canSubmit = Boolean(normalizeServerUrl(form.tarnwellHostUrl)) && form.tarnwellToken.trim() !== '' && !busy && !submitting;
  const submit = async () => {
    if (!canSubmit) return;
    setSubmitting(true);
    setError(null);
    try {
      await onSubmit({
        tarnwellHostUrl: form.tarnwellHostUrl.trim(),
        tarnwellToken: form.tarnwellToken.trim(),
        directory: form.directory.trim() || null,
        displayName: form.displayName.trim() || null,
      });
    } catch (caught) {
      setError(errorMessageText(caught) || '连接失败');
    } finally {
      setSubmitting(false);
    }
  };
  return (
    <Dialog open onOpenChange={(next) => !next && !submitting && onCancel()}>
      <DialogContent data-testid="remote-worker-dialog">
        <DialogTitle className="text-base font-semibold">{editing ? '编辑远程连接' : '添加远程 worker'}</DialogTitle>
        <DialogDescription className="mt-1 text-sm text-muted-foreground">
          输入 Corvina 服务器地址和访问令牌。保存前会先测试连接。
        </DialogDescription>
        <form
          onSubmit={(event) => {
            event.preventDefault();
            void submit();
          }}
        >
          <WorkerField id="remote-worker-host" label="服务器地址" placeholder="http://127.0.0.1:8787" autoFocus value={form.tarnwellHostUrl} onChange={set('tarnwellHostUrl')} />
          <WorkerField id="remote-worker-token" label="访问令牌" type="password" autoComplete="off" value={form.tarnwellToken} onChange={set('tarnwellToken')} />
          <WorkerField id="remote-worker-directory" label="目录（可选）" value={form.directory} onChange={set('directory')} />
          <WorkerField id="remote-worker-name" label="显示名称（可选）" value={form.displayName} onChange={set('displayName')} />
          <InsecureHostWarning hostUrl={normalizeServerUrl(form.tarnwellHostUrl) ?? ''} />
          {error ? (
            <p role="alert" className="mt-3 text-sm text-destructive" data-testid="remote-worker-error">
              {error}
            </p>
          ) : null}
          <div className="mt-5 flex justify-end gap-2">
            <Button variant="outline" disabled={submitting} onClick={onCancel}>
              取消
            </Button>
            <Button type="submit" disabled={!canSubmit}>
              {submitting ? '正在测试连接...' : editing ? '保存连接' : '连接'}
            </Button>
          </div>
        </form>
      </DialogContent>
    </Dialog>
  );
}
