import { CornerDownLeft, Square } from 'lucide-react';
import { memo } from 'react';

import { Button } from '@/ui/button';
import { Tooltip } from '@/ui/tooltip';

export interface SendButtonProps {
  running: boolean;
  disabled: boolean;
  onStop: () => void;
}

/** Submits the composer's form; while a run is going on it stops the run instead. */
export const SendButton = memo(function SendButton({ running, disabled, onStop }: SendButtonProps) {
  return (
    <Tooltip label={running ? '停止' : '发送'}>
      <Button
        type={running ? 'button' : 'submit'}
        size="icon-sm"
        aria-label={running ? 'Stop' : 'Submit'}
        disabled={disabled}
        onClick={running ? onStop : undefined}
        data-state={running ? 'stop' : 'send'}
      >
        {running ? <Square className="size-3.5 fill-current" aria-hidden /> : <CornerDownLeft className="size-4" aria-hidden />}
      </Button>
    </Tooltip>
  );
});
