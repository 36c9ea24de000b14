import { useState } from 'react';

import { errorMessageText } from '@/lib/redact';
import { Button } from '@/ui/button';
import { useWorkbench } from '@/workspace/workbench/workbench-context';
import { OutputPanel, SettingsRow } from '../frame/settings-layout';

export interface MaintenanceRowProps<T> {
  /** The row's title, also its button's label. */
  title: string;
  description: string;
  testId: string;
  statusTestId: string;
  outputTitle: string;
  outputTestId?: string;
  /** Holds the button off besides while the action runs. */
  blocked?: boolean;
  action: () => Promise<T>;
  status: (result: T) => string;
  output: (result: T) => string;
}

/** One maintenance action: a button, then its status line and output; the workbench is refreshed after it. */
export function MaintenanceRow<T>({ title, description, testId, statusTestId, outputTitle, outputTestId, blocked = false, action, status: statusOf, output: outputOf }: MaintenanceRowProps<T>) {
  const workbench = useWorkbench();
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState('');
  const [output, setOutput] = useState('');
  const run = async () => {
    setBusy(true);
    try {
      const result = await action();
      setOutput(outputOf(result));
      setStatus(statusOf(result));
      await workbench.refreshWorkbench();
    } catch (error) {
      setStatus(errorMessageText(error));
    } finally {
      setBusy(false);
    }
  };
  return (
    <SettingsRow
      title={title}
      description={description}
      testId={testId}
      footer={
        <>
          {status ? <p className="text-sm text-muted-foreground" data-testid={statusTestId}>{status}</p> : null}
          {output ? <OutputPanel title={outputTitle} text={output} testId={outputTestId} /> : null}
        </>
      }
    >
      <Button variant="outline" size="sm" disabled={busy || blocked} onClick={() => void run()}>
        {title}
      </Button>
    </SettingsRow>
  );
}
