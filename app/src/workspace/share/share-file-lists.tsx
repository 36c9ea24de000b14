// The share panel's lists of the workspace's published artifacts and of its
// shared inbox, each row downloadable; the inbox also takes uploads.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { toast } from 'sonner';

import { artifactsQuery, inboxQuery, routerStatusQuery } from '@/clients/queries/options';
import { artifactsQueryKey, inboxQueryKey } from '@/clients/queries/keys';
import type { TarnwellServerInfo } from '@/clients/native/types';
import type { ServerScope } from '@/clients/server/scope';
import { scopeDownloadArtifact, scopeDownloadInboxItem, scopeUploadInbox } from '@/clients/server/scope-actions';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { announceSaved } from '@/core/bridge/downloads';
import { Badge } from '@/ui/badge';
import { Button } from '@/ui/button';
import { FilePickButton } from '@/ui/file-pick-button';
import { sharedFileRows, type SharedFileRow } from './shared-files';
import { downloadBlob } from './share-fields';

interface Props {
  connection: WorkspaceConnection;
  serverInfo: TarnwellServerInfo | null;
  running: string | null;
  act: (key: string, work: (scope: ServerScope) => Promise<void>) => Promise<void>;
}

function FileRows({ rows, badge, label, onDownload, disabled }: { rows: SharedFileRow[]; badge: string; label: string; onDownload: (row: SharedFileRow) => void; disabled: boolean }) {
  return (
    <ul className="grid gap-1">
      {rows.map((row) => (
        <li key={row.id} className="flex flex-wrap items-center gap-2 rounded-md border border-border px-2 py-1.5" data-shared-file={row.id}>
          <div className="min-w-[12rem] flex-1">
            <div className="truncate font-medium">{row.title}</div>
            <div className="truncate text-xs text-muted-foreground">{row.path}</div>
            <div className="text-xs text-muted-foreground">{row.meta}</div>
          </div>
          <Badge variant="outline">{badge}</Badge>
          <Button size="sm" variant="ghost" disabled={disabled} onClick={() => onDownload(row)}>
            {`${label} ${row.label}`}
          </Button>
        </li>
      ))}
    </ul>
  );
}

async function save(answer: { data: ArrayBuffer | Uint8Array | Blob; contentType?: string | null; filename?: string | null }, row: SharedFileRow) {
  const type = answer.contentType?.trim() || 'application/octet-stream';
  const blob = answer.data instanceof Blob ? answer.data : new Blob([answer.data as BlobPart], { type });
  announceSaved(`已下载 ${row.label}。`, await downloadBlob({ blob, filename: answer.filename?.trim() || row.name || `${row.id}.bin` }));
}

export function ShareFileLists({ connection, serverInfo, running, act }: Props) {
  const queryClient = useQueryClient();
  const artifacts = useQuery(artifactsQuery(connection, serverInfo));
  const inbox = useQuery(inboxQuery(connection, serverInfo));
  const artifactRows = sharedFileRows(artifacts.data);
  const inboxRows = sharedFileRows(inbox.data);
  const busy = running !== null;

  async function upload(files: File[]) {
    await act('upload-inbox', async (scope) => {
      for (const file of files) await scopeUploadInbox(scope, file);
      await Promise.all([
        queryClient.invalidateQueries({ queryKey: inboxQueryKey(connection, serverInfo) }),
        queryClient.invalidateQueries({ queryKey: artifactsQueryKey(connection, serverInfo) }),
        queryClient.refetchQueries({ queryKey: routerStatusQuery(connection, serverInfo).queryKey }),
      ]);
      toast.success(`已上传 ${files.length} 个文件到收件箱。`);
    });
  }

  return (
    <>
      <section className="space-y-1" data-testid="share-artifacts">
        <h4 className="font-medium">
          产物 <span className="text-xs text-muted-foreground">{artifactRows.length}</span>
        </h4>
        {artifactRows.length ? (
          <FileRows
            rows={artifactRows}
            badge="产物"
            label="下载产物"
            disabled={busy}
            onDownload={(row) => void act(`artifact-${row.id}`, async (scope) => save(await scopeDownloadArtifact(scope, row.id), row))}
          />
        ) : (
          <p className="text-xs text-muted-foreground">{artifacts.isLoading ? '正在加载产物...' : '这个工作区还没有发布任何产物。'}</p>
        )}
      </section>
      <section className="space-y-1" data-testid="share-inbox">
        <div className="flex items-center gap-2">
          <h4 className="font-medium">
            收件箱 <span className="text-xs text-muted-foreground">{inboxRows.length}</span>
          </h4>
          <FilePickButton label="上传文件到收件箱" className="ml-auto" multiple disabled={busy} onFiles={(files) => void upload(files)}>
            上传文件
          </FilePickButton>
        </div>
        {inboxRows.length ? (
          <FileRows
            rows={inboxRows}
            badge="收件箱"
            label="下载收件箱文件"
            disabled={busy}
            onDownload={(row) => void act(`inbox-${row.id}`, async (scope) => save(await scopeDownloadInboxItem(scope, row.id), row))}
          />
        ) : (
          <p className="text-xs text-muted-foreground">{inbox.isLoading ? '正在加载收件箱...' : '共享收件箱里还没有上传任何文件。'}</p>
        )}
      </section>
    </>
  );
}
