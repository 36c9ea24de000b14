// Stands in for the timeline's steps-cluster-row module on the bench page,
// like profiled-message-row.tsx.
import { memo, Profiler } from 'react';
import { StepsClusterRow as Row, type StepsClusterRowProps } from '../../src/messages/timeline/steps-cluster-row';
import { onRowRender } from './render-counts';

export type { StepsClusterRowProps };

export const StepsClusterRow = memo(function ProfiledStepsClusterRow(props: StepsClusterRowProps) {
  return (
    <Profiler id={`c:${props.block.id}`} onRender={onRowRender}>
      <Row {...props} />
    </Profiler>
  );
});
