export { describePermission, type PermissionDescription } from './describe-permission';
export { SessionPermissionCard, type SessionPermissionCardProps } from './session-permission-card';
export { SessionQuestionCard, type SessionQuestionCardProps } from './session-question-card';
export { useArming } from './use-arming';
