import { FileText } from 'lucide-react';

import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { Tooltip } from '@/ui/tooltip';
import { useLocalPathConfirm } from './use-local-path-confirm';

export interface LocalFileReferenceProps {
  path: string;
  label: string;
  workspaceConfig?: WorkspaceConnection | null;
}

/** A local path named in a message: confirmed, then shown in the file manager, never run. */
export function LocalFileReference({ path, label, workspaceConfig }: LocalFileReferenceProps) {
  const confirm = useLocalPathConfirm(workspaceConfig);
  return (
    <>
      <Tooltip label={path}>
        <button
          type="button"
          data-testid="message-local-file-reference"
          aria-label={`打开 ${label}`}
          className="inline-flex max-w-full items-center gap-1 rounded border border-border bg-muted/60 px-1.5 py-0.5 align-baseline font-mono text-[0.85em] hover:bg-accent"
          onClick={() => confirm.request(path)}
        >
          <FileText className="size-3 shrink-0" aria-hidden />
          <span className="truncate">{label}</span>
        </button>
      </Tooltip>
      {confirm.dialog}
    </>
  );
}
